// The TIFF entry in the codec table of the input/output component: page reading (with the
// page count), parameters-only reading and page writing in create mode.
#pragma once

void IEInstallTiffCodec();
