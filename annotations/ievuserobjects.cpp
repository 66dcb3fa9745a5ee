// The list of registered user object classes.
#include "annotations/ievuserobjects.h"

#include <mutex>
#include <typeindex>
#include <vector>

namespace {

// Keeps one process-wide table of name, C++ type and factory, searched by type to name an object
// for storing and by name to make a new one. Every access holds the same mutex.
struct TUserClass {
  std::string name;
  std::type_index type;
  TIEVUserObjectFactory factory;
};

// Registration happens on the main thread at start; the lock keeps readers on loading threads
// safe all the same.
std::mutex& ClassesLock() {
  static std::mutex lock;
  return lock;
}

std::vector<TUserClass>& Classes() {
  static std::vector<TUserClass> classes;
  return classes;
}

}  // namespace

void IEVRegisterUserObjectClass(const std::string& name, const std::type_info& type,
                                TIEVUserObjectFactory factory) {
  const std::lock_guard lock(ClassesLock());
  std::vector<TUserClass>& classes = Classes();
  // Dropping the old entry first keeps names unique; one type may still stand under several names,
  // and the earliest entry left then names it.
  std::erase_if(classes, [&](const TUserClass& c) { return c.name == name; });
  classes.push_back({name, std::type_index(type), std::move(factory)});
}

void IEVectFreeUserObjectClasses() {
  const std::lock_guard lock(ClassesLock());
  Classes().clear();
}

std::string IEVUserObjectClassName(const TIEVUserObject& object) {
  const std::lock_guard lock(ClassesLock());
  const std::type_index type(typeid(object));
  for (const TUserClass& c : Classes()) {
    if (c.type == type) return c.name;
  }
  return {};
}

std::unique_ptr<TIEVUserObject> IEVCreateUserObject(const std::string& name) {
  // The factory is copied out and called after the lock is released, since one that registers or
  // looks up a class would otherwise block on this non-recursive mutex.
  TIEVUserObjectFactory factory;
  {
    const std::lock_guard lock(ClassesLock());
    for (const TUserClass& c : Classes()) {
      if (c.name == name) factory = c.factory;
    }
  }
  return factory ? factory() : nullptr;
}
