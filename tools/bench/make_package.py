#!/usr/bin/env python3
"""Writes a game-sized test package: a ZIP of many files, some incompressible (textures and
sound are stored compressed already), most compressible (code, text, tables), deflated.

    make_package.py FILE [--files 2180] [--mib 600] [--seed 1]

The same arguments always give the same bytes. Prints the archive's size and SHA-256."""
import argparse
import hashlib
import random
import zipfile


def content(rng, size, compressible):
    if not compressible:
        return rng.randbytes(size)
    # Words drawn from a small vocabulary compress to about a tenth, like code and text do.
    words = [b"alpha", b"region", b"lobby", b"player", b"impostor", b"vent", b"task", b"0x1f",
             b"{", b"}", b"=", b";", b"\n", b"    ", b"return", b"void", b"int32", b"float"]
    out = bytearray()
    while len(out) < size:
        out += b" ".join(rng.choice(words) for _ in range(64))
        out += rng.randbytes(24)
    return bytes(out[:size])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("file")
    parser.add_argument("--files", type=int, default=2180)
    parser.add_argument("--mib", type=int, default=600)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()

    rng = random.Random(args.seed)
    total = args.mib * 1024 * 1024
    # Many small files and a few big ones, as in a game folder.
    weights = [rng.lognormvariate(0, 2.2) for _ in range(args.files)]
    scale = total / sum(weights)
    sizes = [max(1, int(w * scale)) for w in weights]
    sizes[-1] += total - sum(sizes)

    # About 1/16 of the bytes are incompressible: with the rest compressing to about a quarter,
    # 600 MiB of files make an archive of about 185 MiB, like a real game package.
    random_budget = total // 16
    with zipfile.ZipFile(args.file, "w", compression=zipfile.ZIP_DEFLATED, compresslevel=6) as archive:
        for i, size in enumerate(sizes):
            incompressible = i % 4 == 0 and size <= random_budget
            if incompressible:
                random_budget -= size
            folder = ("Among Us_Data/StreamingAssets" if i % 3 == 0 else
                      "Among Us_Data/Managed" if i % 3 == 1 else "BepInEx/plugins/pack%d" % (i % 17))
            name = "%s/file%04d.%s" % (folder, i, "bin" if i % 4 == 0 else "dat")
            info = zipfile.ZipInfo(name, date_time=(2021, 6, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o100644 << 16
            archive.writestr(info, content(rng, size, compressible=not incompressible))
        info = zipfile.ZipInfo("Among Us.exe", date_time=(2021, 6, 1, 0, 0, 0))
        archive.writestr(info, b"MZ" + b"\0" * 1022)

    digest = hashlib.sha256()
    with open(args.file, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            digest.update(chunk)
    import os
    print("%s %d bytes sha256 %s" % (args.file, os.path.getsize(args.file), digest.hexdigest()))


if __name__ == "__main__":
    main()
