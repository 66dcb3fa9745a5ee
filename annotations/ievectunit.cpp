// Start and stop of the annotation unit.
#include "annotations/ievectunit.h"

#include "annotations/ievobjectfiles.h"
#include "annotations/ievuserobjects.h"
#include "core/iestartup.h"

void IEVectUnitStartup() { IEVInstallObjectFileLoader(); }

void IEVectUnitShutdown() {
  IEVRemoveObjectFileLoader();
  IEVectFreeUserObjectClasses();
}

void IERegisterAnnotationUnits() { IESetUnitHooks(TIEUnit::VectorObjects, IEVectUnitStartup, IEVectUnitShutdown); }
