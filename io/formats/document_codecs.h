// The PDF and PostScript writers in the input/output component's codec table: the one-image
// writers for single-image saves and the document writers for the multi-page saves.
#pragma once

void IEInstallDocumentCodecs();
