// Start and stop of the annotation units.
#include "annotations/ievectunit.h"

#include "annotations/ievobjectfiles.h"
#include "annotations/ievuserobjects.h"
#include "core/iestartup.h"

namespace {

std::string& TextMemoFormat() {
  static std::string name;
  return name;
}

}  // namespace

void IEVectUnitStartup() { IEVInstallObjectFileLoader(); }

// The loader goes before the classes, because reading a user object record looks up its class by
// name.
void IEVectUnitShutdown() {
  IEVRemoveObjectFileLoader();
  IEVectFreeUserObjectClasses();
}

void IETextCUnitStartup() { TextMemoFormat() = "VAVODIV TEXTMEMO"; }

// The format name stays set after shutdown; IETextMemoClipboardFormat keeps returning it.
void IETextCUnitShutdown() {}

const std::string& IETextMemoClipboardFormat() { return TextMemoFormat(); }

void IERegisterAnnotationUnits() {
  IESetUnitHooks(TIEUnit::VectorObjects, IEVectUnitStartup, IEVectUnitShutdown);
  IESetUnitHooks(TIEUnit::RichText, IETextCUnitStartup, IETextCUnitShutdown);
}
