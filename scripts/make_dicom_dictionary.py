#!/usr/bin/python3
# Writes resources/dicom/dictionary.tsv: one line per data element of the DICOM data dictionary
# (PS 3.6) with a fixed tag, as group, element and value representation in hexadecimal and
# letters. Elements whose value representation depends on the data get "xs"; item and
# delimitation tags get "!!". Run by hand when the dictionary is to follow a newer edition.
import sys
from pydicom.datadict import DicomDictionary

out = sys.argv[1] if len(sys.argv) > 1 else "resources/dicom/dictionary.tsv"
lines = []
for tag, (vr, _vm, _name, _retired, _keyword) in sorted(DicomDictionary.items()):
    group, element = tag >> 16, tag & 0xFFFF
    if vr == "NONE" or group == 0xFFFE:
        vr = "!!"
    elif len(vr) != 2:
        vr = "xs"
    lines.append("%04X\t%04X\t%s\n" % (group, element, vr))
with open(out, "w") as f:
    f.write("# group\telement\tVR of the DICOM data elements (PS 3.6); made by scripts/make_dicom_dictionary.py\n")
    f.writelines(lines)
