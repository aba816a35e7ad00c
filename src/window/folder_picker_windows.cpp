// The Windows folder picker: the shell's IFileOpenDialog in folder mode, modal to the active
// window, on the UI thread.

#include <windows.h>
// The shell headers build on windows.h.
#include <objbase.h>
#include <shobjidl.h>

#include <utility>

#include "platform/windows_text.hpp"
#include "support/files.hpp"
#include "window/folder_picker.hpp"

namespace vortelin::platform {
namespace fs = std::filesystem;

namespace {

// Owns one COM interface pointer.
template <class Interface>
class ComRef {
  public:
    ComRef() = default;
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ~ComRef() {
        if (pointer_) pointer_->Release();
    }
    Interface* operator->() const { return pointer_; }
    Interface* get() const { return pointer_; }
    Interface** put() { return &pointer_; }

  private:
    Interface* pointer_ = nullptr;
};

// COM for this thread while the dialog is open. SDL or an earlier caller may have initialised it
// already (S_FALSE, balanced the same way); another threading model (RPC_E_CHANGED_MODE) is
// left as it is and not undone here.
class ComApartment {
  public:
    ComApartment() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    ~ComApartment() {
        if (SUCCEEDED(result_)) CoUninitialize();
    }

  private:
    HRESULT result_;
};

void start_in(IFileOpenDialog* dialog, const fs::path& folder) {
    std::error_code error;
    const auto absolute = fs::absolute(folder, error);
    if (error || !folder_exists(absolute)) return;
    ComRef<IShellItem> item;
    if (SUCCEEDED(SHCreateItemFromParsingName(absolute.c_str(), nullptr, IID_PPV_ARGS(item.put())))) {
        dialog->SetFolder(item.get());
    }
}

}  // namespace

std::optional<std::string> pick_folder(const std::optional<fs::path>& start) {
    ComApartment apartment;
    ComRef<IFileOpenDialog> dialog;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(dialog.put())))) {
        return std::nullopt;
    }
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    // Only real folders: a library or a virtual folder has no path to return.
    dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
    if (start) start_in(dialog.get(), *start);

    // Cancel comes back as HRESULT_FROM_WIN32(ERROR_CANCELLED).
    if (FAILED(dialog->Show(GetActiveWindow()))) return std::nullopt;
    ComRef<IShellItem> chosen;
    if (FAILED(dialog->GetResult(chosen.put()))) return std::nullopt;
    wchar_t* path = nullptr;
    if (FAILED(chosen->GetDisplayName(SIGDN_FILESYSPATH, &path)) || path == nullptr) return std::nullopt;
    std::string text = utf8_from_wide(path);
    CoTaskMemFree(path);
    return text;
}

}  // namespace vortelin::platform
