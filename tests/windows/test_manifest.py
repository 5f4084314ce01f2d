"""Checks the application manifest embedded in Windows programs: resource 1
of type RT_MANIFEST (24), once, a well-formed XML document that declares
long-path awareness, the supported Windows versions (7, 8, 8.1, 10 and 11)
and the invoking user's rights (asInvoker, no UI access).
  test_manifest.py PROGRAM.exe...
Wine does not enforce the 260-character limit of paths, so this checks what
Windows reads rather than what it does with it.
"""
import struct
import sys
import xml.etree.ElementTree as ET

RT_MANIFEST = 24
ASM_V1 = "urn:schemas-microsoft-com:asm.v1"
ASM_V3 = "urn:schemas-microsoft-com:asm.v3"
COMPAT = "urn:schemas-microsoft-com:compatibility.v1"
WS_2016 = "http://schemas.microsoft.com/SMI/2016/WindowsSettings"
SUPPORTED_OS = {
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10 and 11",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
}


def resources(image):
    """Yields (type, name, language, data) for every resource of a PE image."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE image")
    sections, optional_size = struct.unpack_from("<H12xH", image, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", image, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    rsrc_rva, _ = struct.unpack_from("<II", image, directories + 2 * 8)
    if rsrc_rva == 0:
        return
    table = optional + optional_size
    spans = []
    for i in range(sections):
        _, vsize, rva, raw_size, raw = struct.unpack_from("<8sIIII", image, table + 40 * i)
        spans.append((rva, max(vsize, raw_size), raw))

    def offset(rva):
        for start, size, raw in spans:
            if start <= rva < start + size:
                return raw + rva - start
        raise ValueError(f"RVA {rva:#x} outside every section")

    base = offset(rsrc_rva)

    def entries(at):
        named, ids = struct.unpack_from("<12xHH", image, base + at)
        for k in range(named + ids):
            ident, target = struct.unpack_from("<II", image, base + at + 16 + 8 * k)
            yield (None if ident & 0x80000000 else ident), target

    for rtype, t in entries(0):
        for name, n in entries(t & 0x7FFFFFFF):
            for lang, leaf in entries(n & 0x7FFFFFFF):
                data_rva, size = struct.unpack_from("<II", image, base + leaf)
                start = offset(data_rva)
                yield rtype, name, lang, image[start:start + size]


def check(path):
    """Returns the faults of one program's manifest."""
    with open(path, "rb") as f:
        image = f.read()
    manifests = [(name, data) for rtype, name, _, data in resources(image) if rtype == RT_MANIFEST]
    if not manifests:
        return ["no manifest resource"]
    faults = []
    if [name for name, _ in manifests] != [1]:
        faults.append(f"manifest resources {[name for name, _ in manifests]}, not resource 1 alone")
    try:
        root = ET.fromstring(manifests[0][1])
    except ET.ParseError as e:
        return faults + [f"not well-formed XML: {e}"]
    if root.tag != f"{{{ASM_V1}}}assembly" or root.get("manifestVersion") != "1.0":
        faults.append(f"root element {root.tag} {root.attrib}")
    levels = root.findall(f"./{{{ASM_V3}}}trustInfo/{{{ASM_V3}}}security/{{{ASM_V3}}}requestedPrivileges/"
                          f"{{{ASM_V3}}}requestedExecutionLevel")
    if [(e.get("level"), e.get("uiAccess")) for e in levels] != [("asInvoker", "false")]:
        faults.append(f"execution level {[e.attrib for e in levels]}")
    ids = {e.get("Id") for e in root.findall(f"./{{{COMPAT}}}compatibility/{{{COMPAT}}}application/"
                                            f"{{{COMPAT}}}supportedOS")}
    for guid, system in SUPPORTED_OS.items():
        if guid not in ids:
            faults.append(f"{system} not among the supported systems")
    aware = root.findall(f"./{{{ASM_V3}}}application/{{{ASM_V3}}}windowsSettings/{{{WS_2016}}}longPathAware")
    if [(e.text or "").strip().lower() for e in aware] != ["true"]:
        faults.append("not long-path aware")
    return faults


def main(paths):
    failed = False
    for path in paths:
        faults = check(path)
        for fault in faults:
            print(f"{path}: {fault}")
        if not faults:
            print(f"{path}: manifest embedded and well formed")
        failed = failed or bool(faults)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
