#!/usr/bin/env python3
"""Checks the Windows zip: it unpacks to one folder, settings_gui/, holding settings_gui.exe as
a GUI program (no console window), Qt's DLLs and plugins, the compiler's runtime, the licence
(LICENSE.txt) and the resource folder with the example config.example.json and no config.json; and every DLL that the program, its DLLs or its
plugins import is either in the folder or one that Windows itself has (Wine's builtin DLLs stand
for those)."""
import argparse
import pathlib
import re
import struct
import subprocess
import sys
import zipfile

# Wine's builtin DLLs, by the names Windows has them under.
WINDOWS_DLL_DIR = pathlib.Path("/usr/lib/x86_64-linux-gnu/wine/x86_64-windows")

EXPECTED_FILES = [
    "settings_gui.exe",
    "Qt6Core.dll",
    "Qt6Gui.dll",
    "Qt6Widgets.dll",
    "libstdc++-6.dll",
    "libgcc_s_seh-1.dll",
    "libwinpthread-1.dll",
    "platforms/qwindows.dll",
    "styles/qwindowsvistastyle.dll",
    "resources/config.example.json",
    "LICENSE.txt",
]

IMAGE_SUBSYSTEM_WINDOWS_GUI = 2


def pe_subsystem(path):
    data = path.read_bytes()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError(f"{path} is not a PE file")
    # The optional header follows the 20-byte file header; Subsystem lies at offset 68 in it.
    return struct.unpack_from("<H", data, pe + 24 + 68)[0]


def imports(objdump, path):
    out = subprocess.run([objdump, "-p", str(path)], check=True, capture_output=True,
                         text=True).stdout
    return re.findall(r"DLL Name: (\S+)", out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zip", required=True, type=pathlib.Path)
    parser.add_argument("--example", required=True, type=pathlib.Path)
    parser.add_argument("--license", required=True, type=pathlib.Path)
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--out", required=True, type=pathlib.Path)
    args = parser.parse_args()

    problems = []
    with zipfile.ZipFile(args.zip) as archive:
        names = [n for n in archive.namelist() if not n.endswith("/")]
        tops = {n.split("/", 1)[0] for n in names}
        if tops != {"settings_gui"}:
            problems.append(f"the zip should unpack to settings_gui/ alone, not {sorted(tops)}")
        archive.extractall(args.out)
    folder = args.out / "settings_gui"

    for name in EXPECTED_FILES:
        if not (folder / name).is_file():
            problems.append(f"missing: settings_gui/{name}")
    if problems:
        sys.exit("\n".join(problems))

    if (folder / "resources/config.example.json").read_bytes() != args.example.read_bytes():
        problems.append("resources/config.example.json is not the example config.json")
    if (folder / "LICENSE.txt").read_bytes() != args.license.read_bytes():
        problems.append("LICENSE.txt is not the repository's LICENSE")
    # A zip unpacked over an older folder must not replace the user's settings.
    if (folder / "resources/config.json").exists():
        problems.append("the zip holds resources/config.json, which would replace the user's")
    subsystem = pe_subsystem(folder / "settings_gui.exe")
    if subsystem != IMAGE_SUBSYSTEM_WINDOWS_GUI:
        problems.append(f"settings_gui.exe has subsystem {subsystem}, not the GUI's (2): "
                        "it would open a console window")

    shipped = {p.name.lower() for p in folder.rglob("*.dll")}
    system = {p.name.lower() for p in WINDOWS_DLL_DIR.glob("*.dll")}
    if not system:
        sys.exit(f"no Windows system DLLs found in {WINDOWS_DLL_DIR}")
    binaries = [folder / "settings_gui.exe", *folder.rglob("*.dll")]
    for binary in binaries:
        for dll in imports(args.objdump, binary):
            name = dll.lower()
            if name in shipped or name in system or name.startswith("api-ms-win-"):
                continue
            problems.append(f"{binary.relative_to(folder)} imports {dll}, which the zip lacks")

    if problems:
        sys.exit("\n".join(problems))
    print(f"{len(names)} files; {len(binaries)} binaries import only shipped or system DLLs")


if __name__ == "__main__":
    main()
