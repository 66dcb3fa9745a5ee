// The loader of annotation files (format 25), layers files (26) and layers-and-annotations
// files (27) that the input/output component uses for those formats (io/ioobjectloader.h).
#pragma once

// Installs and removes the loader (the annotation unit's start and stop).
void IEVInstallObjectFileLoader();
void IEVRemoveObjectFileLoader();
