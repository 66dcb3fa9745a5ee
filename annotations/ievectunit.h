// Start and stop of the annotation unit: the loader of annotation files in the input/output
// component and the list of registered user object classes.
#pragma once

void IEVectUnitStartup();
void IEVectUnitShutdown();
// Puts the unit's start and stop in its slot of the imaging units' start-up (core/iestartup.h).
void IERegisterAnnotationUnits();
