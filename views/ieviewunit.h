// Start and stop of the view unit, and the registration of the hooks of the libraries the views
// stand on, so that a program that uses the views starts everything with IEStaticInit.
#pragma once

// Installs the resampler of the drawing routines (the filters of the processing library).
void IEViewUnitStartup();
void IEViewUnitShutdown();

// Puts the input/output, fax-decoding and view hooks in their start-up slots.
void IERegisterViewUnits();
