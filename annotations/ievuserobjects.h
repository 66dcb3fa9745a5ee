// The classes of user objects (annotation objects of kind 12) that a host program registers:
// annotation data stores a user object by its class name, and reading makes a new instance of
// the class registered under that name. The program itself registers none.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>

#include "annotations/ievobject.h"

using TIEVUserObjectFactory = std::function<std::unique_ptr<TIEVUserObject>()>;

// Registers the class (its type and a factory of new instances) under name; a second
// registration of a name replaces the first.
void IEVRegisterUserObjectClass(const std::string& name, const std::type_info& type,
                                TIEVUserObjectFactory factory);
// Forgets every registered class.
void IEVectFreeUserObjectClasses();
// The registered name of the object's class; empty when it is not registered.
std::string IEVUserObjectClassName(const TIEVUserObject& object);
// A new instance of the class registered under name; nullptr when none is.
std::unique_ptr<TIEVUserObject> IEVCreateUserObject(const std::string& name);
