// Start and stop of the annotation units: the loader of annotation files in the input/output
// component and the list of registered user object classes; and the text editing unit, which
// names the memo clipboard format.
#pragma once

#include <string>

void IEVectUnitStartup();
void IEVectUnitShutdown();
// The text editing unit names the clipboard format "VAVODIV TEXTMEMO" at its start. Nothing
// puts data in that format or reads it; the name is kept for hosts that look it up.
void IETextCUnitStartup();
void IETextCUnitShutdown();
// The memo clipboard format's name once the text editing unit has started; empty before.
const std::string& IETextMemoClipboardFormat();
// Puts the units' start and stop in their slots of the imaging units' start-up
// (core/iestartup.h).
void IERegisterAnnotationUnits();
