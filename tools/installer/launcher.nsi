; The players' installer: a per-user install (no administrator rights) into
; %LOCALAPPDATA%\Programs\Vortelin Launcher, a Start-menu shortcut (a desktop one when ticked) and an
; uninstall entry for the current user. The uninstaller removes the program, and the settings and the
; Discord session only when the player ticks it; never a game folder or its mods.
;
; Built by scripts/package-windows.sh:
;   makensis -DVERSION=1.5.0 -DPROGRAM=<the launcher .exe> -DOUTFILE=<setup .exe> launcher.nsi
; Silent use (tests, deployments): Setup.exe /S [/DESKTOP]; uninstall.exe /S [/REMOVESETTINGS]
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh

!ifndef VERSION | PROGRAM | OUTFILE
  !error "define VERSION, PROGRAM and OUTFILE"
!endif

!define NAME "Vortelin Launcher"
!define EXE "Vortelin Launcher.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\VortelinLauncher"

Name "${NAME}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${NAME}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${NAME}"
VIAddVersionKey "FileDescription" "${NAME} Setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "CompanyName" "Vortelin community"
VIAddVersionKey "LegalCopyright" "Vortelin community"
VIAddVersionKey "OriginalFilename" "Vortelin-Launcher-Setup-${VERSION}.exe"

!define MUI_ICON "${__FILEDIR__}/../../src/launcher.ico"
!define MUI_UNICON "${__FILEDIR__}/../../src/launcher.ico"
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "${NAME}" SectionProgram
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "/oname=${EXE}" "${PROGRAM}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${NAME}.lnk" "$INSTDIR\${EXE}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Vortelin community"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section /o "Desktop shortcut" SectionDesktop
  CreateShortcut "$DESKTOP\${NAME}.lnk" "$INSTDIR\${EXE}"
SectionEnd

Function .onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/DESKTOP" $1
  ${IfNot} ${Errors}
    SectionSetFlags ${SectionDesktop} ${SF_SELECTED}
  ${EndIf}
FunctionEnd

Section "un.${NAME}" UnSectionProgram
  SectionIn RO
  Delete "$INSTDIR\${EXE}"
  ; What an in-place update leaves beside the program: the old file for a moment, a version that
  ; failed to start, a saved update not applied yet and a download's temporary file.
  Delete "$INSTDIR\${EXE}.old"
  Delete "$INSTDIR\${EXE}.failed"
  Delete "$INSTDIR\${EXE}.new"
  Delete "$INSTDIR\Vortelin-Launcher-*.exe"
  Delete "$INSTDIR\Vortelin-Launcher-*.exe.part-*"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${NAME}.lnk"
  Delete "$DESKTOP\${NAME}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

; The launcher's own folders only: its settings and session, and its download cache.
Section /o "un.My settings and Discord sign-in" UnSectionSettings
  RMDir /r "$APPDATA\${NAME}"
  RMDir /r "$LOCALAPPDATA\${NAME}"
SectionEnd

Function un.onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REMOVESETTINGS" $1
  ${IfNot} ${Errors}
    SectionSetFlags ${UnSectionSettings} ${SF_SELECTED}
  ${EndIf}
FunctionEnd
