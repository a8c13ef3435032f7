"""Reads the resources of a PE file (version information, icon group, icons, manifest).

Written from Microsoft's PE/COFF format description so the test sees the bytes exactly as Windows would,
with no Windows tool in between.
"""
import struct

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24


class PeFile:
    def __init__(self, data):
        self.data = data
        (pe_offset,) = struct.unpack_from("<I", data, 0x3C)
        if data[pe_offset:pe_offset + 4] != b"PE\0\0":
            raise ValueError("not a PE file")
        coff = pe_offset + 4
        sections, optional_size = struct.unpack_from("<H12xH", data, coff + 2)
        optional = coff + 20
        magic = struct.unpack_from("<H", data, optional)[0]
        self.machine = struct.unpack_from("<H", data, coff)[0]
        self.subsystem = struct.unpack_from("<H", data, optional + 68)[0]
        if magic == 0x20B:
            self.stack_reserve = struct.unpack_from("<Q", data, optional + 72)[0]
        else:
            self.stack_reserve = struct.unpack_from("<I", data, optional + 72)[0]
        import_rva = struct.unpack_from("<I", data, optional + (112 if magic == 0x20B else 96) + 8)[0]
        directories = optional + (112 if magic == 0x20B else 96)
        self.resource_rva, _ = struct.unpack_from("<II", data, directories + 2 * 8)
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            entry = table + 40 * i
            virtual_size, rva, raw_size, raw_pointer = struct.unpack_from("<IIII", data, entry + 8)
            self.sections.append((rva, max(virtual_size, raw_size), raw_pointer))
        self.resources = {}
        if self.resource_rva:
            self._walk(0, [])
        self.imported_dlls = []
        at = self.offset(import_rva) if import_rva else None
        while at is not None:
            name_rva = struct.unpack_from("<I", data, at + 12)[0]
            if name_rva == 0:
                break
            start = self.offset(name_rva)
            self.imported_dlls.append(data[start:data.index(b"\0", start)].decode("ascii"))
            at += 20

    def offset(self, rva):
        for start, size, raw in self.sections:
            if start <= rva < start + size:
                return raw + rva - start
        raise ValueError(f"RVA {rva:#x} is in no section")

    def _walk(self, directory, path):
        base = self.offset(self.resource_rva)
        at = base + directory
        named, ids = struct.unpack_from("<HH", self.data, at + 12)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", self.data, at + 16 + 8 * i)
            key = name if not name & 0x80000000 else self._name(base + (name & 0x7FFFFFFF))
            if target & 0x80000000:
                self._walk(target & 0x7FFFFFFF, path + [key])
            else:
                rva, size = struct.unpack_from("<II", self.data, base + target)
                start = self.offset(rva)
                self.resources[tuple(path + [key])] = self.data[start:start + size]

    def _name(self, at):
        (length,) = struct.unpack_from("<H", self.data, at)
        return self.data[at + 2:at + 2 + 2 * length].decode("utf-16-le")

    def find(self, kind, ident=None):
        """{(id, language): bytes} of one resource type (and one id)."""
        return {(k[1], k[2]): v for k, v in self.resources.items()
                if k[0] == kind and (ident is None or k[1] == ident)}


def parse_version_block(data, at=0):
    """One VS_VERSIONINFO-style block: (key, value bytes, value type, children, end)."""
    length, value_length, value_type = struct.unpack_from("<HHH", data, at)
    end = at + length
    key_at = at + 6
    key_end = key_at
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[key_at:key_end].decode("utf-16-le")
    value_at = (key_end + 2 + 3) & ~3
    value_bytes = value_length * 2 if value_type == 1 else value_length
    value = data[value_at:value_at + value_bytes]
    children = []
    child = (value_at + value_bytes + 3) & ~3
    while child < end:
        block = parse_version_block(data, child)
        children.append(block)
        child = (block[4] + 3) & ~3
    return key, value, value_type, children, end


def version_info(data):
    key, fixed, _, children, _ = parse_version_block(data)
    fields = struct.unpack("<13I", fixed)
    result = {
        "key": key,
        "signature": fields[0],
        "file_version": (fields[2] >> 16, fields[2] & 0xFFFF, fields[3] >> 16, fields[3] & 0xFFFF),
        "product_version": (fields[4] >> 16, fields[4] & 0xFFFF, fields[5] >> 16, fields[5] & 0xFFFF),
        "flags_mask": fields[6], "flags": fields[7], "os": fields[8], "type": fields[9],
        "subtype": fields[10], "string_tables": {}, "translations": [],
    }
    for child_key, _, _, grandchildren, _ in children:
        if child_key == "StringFileInfo":
            for table_key, _, _, strings, _ in grandchildren:
                result["string_tables"][table_key] = [
                    (name, value.decode("utf-16-le")) for name, value, _, _, _ in strings]
        elif child_key == "VarFileInfo":
            for var_key, value, _, _, _ in grandchildren:
                if var_key == "Translation":
                    result["translations"] = [struct.unpack_from("<HH", value, i)
                                              for i in range(0, len(value), 4)]
    return result


def icon_group(data):
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    entries = []
    for i in range(count):
        width, height, colours, _, planes, bits, size, ident = struct.unpack_from(
            "<BBBBHHIH", data, 6 + 14 * i)
        entries.append({"width": width or 256, "height": height or 256, "colours": colours,
                        "planes": planes, "bits": bits, "size": size, "id": ident})
    return {"reserved": reserved, "type": kind, "entries": entries}


def png_header(data):
    if not data.startswith(b"\x89PNG\r\n\x1a\n"):
        return None
    width, height, depth, colour_type = struct.unpack(">IIBB", data[16:26])
    return {"width": width, "height": height, "bit_depth": depth, "colour_type": colour_type}
