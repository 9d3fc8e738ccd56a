"""Names the load configuration record in a PE image's header, for linkers
that leave the record's data directory empty (GNU ld before 2.42): the
loader then reads the record and sets the stack cookie it names.

    pe-load-config.py IMAGE

The image must still have its COFF symbol table; the record is the symbol
_load_config_used (__load_config_used on x86). The directory's size is the
record's own size field, as the linkers that write it give it."""
import struct
import sys

LOAD_CONFIG_DIRECTORY = 10
I386 = 0x14C
PE32 = 0x10B


def symbol_name(image, entry, strings):
    if entry[:4] == b"\0\0\0\0":
        offset = strings + struct.unpack_from("<I", entry, 4)[0]
        return bytes(image[offset:image.index(b"\0", offset)])
    return bytes(entry[:8]).rstrip(b"\0")


def main(path):
    with open(path, "rb") as file:
        image = bytearray(file.read())
    header = struct.unpack_from("<I", image, 0x3C)[0]
    if image[header:header + 4] != b"PE\0\0":
        sys.exit(f"{path}: not a PE image")
    machine, section_count, _, symbols, symbol_count, optional_size, _ = struct.unpack_from(
        "<HHIIIHH", image, header + 4)
    optional = header + 24
    magic = struct.unpack_from("<H", image, optional)[0]
    directories = optional + (96 if magic == PE32 else 112)
    sections = [struct.unpack_from("<8sIIII", image, optional + optional_size + 40 * i)
                for i in range(section_count)]
    wanted = b"__load_config_used" if machine == I386 else b"_load_config_used"

    strings = symbols + 18 * symbol_count
    index, rva = 0, None
    while index < symbol_count:
        entry = image[symbols + 18 * index:symbols + 18 * index + 18]
        value, section = struct.unpack_from("<Ih", entry, 8)
        if section > 0 and symbol_name(image, entry, strings) == wanted:
            rva = sections[section - 1][2] + value
            break
        index += 1 + entry[17]
    if rva is None:
        sys.exit(f"{path}: no {wanted.decode()} in its symbol table")

    for _, virtual_size, address, _, raw in sections:
        if address <= rva < address + virtual_size:
            size = struct.unpack_from("<I", image, raw + rva - address)[0]
            break
    else:
        sys.exit(f"{path}: {wanted.decode()} lies in no section")
    struct.pack_into("<II", image, directories + 8 * LOAD_CONFIG_DIRECTORY, rva, size)
    with open(path, "wb") as file:
        file.write(image)


if __name__ == "__main__":
    main(sys.argv[1])
