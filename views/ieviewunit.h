// Start and stop of the view unit, and the registration of every imaging unit's start and stop
// hooks in its slot of the shared start-up (core/iestartup.h). The program registers them once
// and then starts the units with IEStaticInit and stops them with IEStaticFinalize; so do tests
// and benchmarks that make views.
#pragma once

// Installs the resampler of the drawing routines (the filters of the processing library), so
// that pages and thumbnails drawn at another size are filtered by their zoom filter.
void IEViewUnitStartup();
void IEViewUnitShutdown();

// Puts the hooks of the antialiased drawing, input/output (with the codecs of the format
// library), fax-decoding and view units in their start-up slots. The other slots have nothing
// to start here (see the source).
void IERegisterViewUnits();
