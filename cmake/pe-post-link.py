"""The Windows program's post-link step (cmake/Vesk2Windows.cmake):

    pe-post-link.py PROGRAM NM SOURCE_DATE_EPOCH

- Points the PE load-configuration directory (data directory 10) at the program's
  _load_config_used record. GNU ld 2.40 links the record but leaves the directory
  empty, and Windows reads DependentLoadFlags only through the directory.
- Stamps the header with SOURCE_DATE_EPOCH instead of the time of the link, so two
  builds of one commit give the same bytes.
- Recomputes the header's checksum over the result.

Needs Debian's python3-pefile.
"""

import subprocess
import sys

import pefile

SYMBOL = "_load_config_used"


def symbol_address(path, nm):
    listing = subprocess.run([nm, "--defined-only", "-P", path], capture_output=True, text=True, check=True).stdout
    for fields in (line.split() for line in listing.splitlines()):
        if len(fields) >= 3 and fields[0] == SYMBOL:
            return int(fields[2], 16)
    sys.exit(f"{path}: no {SYMBOL} record to point the load-configuration directory at")


def main(path, nm, epoch):
    address = symbol_address(path, nm)
    pe = pefile.PE(path, fast_load=True)
    rva = address - pe.OPTIONAL_HEADER.ImageBase
    # The record states its own size first; zero means it was left to be filled in at
    # run time, too late for the loader.
    size = pe.get_dword_at_rva(rva)
    if not size:
        sys.exit(f"{path}: {SYMBOL} holds no size: it must be initialised at compile time")

    directory = pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG"]]
    directory.VirtualAddress, directory.Size = rva, size
    pe.FILE_HEADER.TimeDateStamp = int(epoch)
    patched = pe.write()
    pe.close()

    # pefile sums the bytes it was given, so the checksum is taken over the patched file.
    pe = pefile.PE(data=bytes(patched), fast_load=True)
    pe.OPTIONAL_HEADER.CheckSum = pe.generate_checksum()
    result = pe.write()
    with open(path, "wb") as program:
        program.write(result)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
