// Installs the codecs of the formats this library holds into the input/output component's codec
// table. The program calls it once, after the input/output unit has started.
#pragma once

void IEInstallFormatCodecs();
