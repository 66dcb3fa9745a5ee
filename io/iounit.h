// Start and stop of the input/output unit: the process-wide coders, the format registry, the
// codecs of the formats this library holds, and the process-wide options of image input and
// output. The program starts the unit once before any image is loaded and stops it at the end.
#pragma once

// Installs the LZW coders, sets the options to their defaults, builds the format registry and
// installs this library's codecs. Codecs of the format libraries are installed after it.
void IEInitVavodIvIOUnit();
// Empties the registry and the codec table.
void IEFinalizeVavodIvIOUnit();
