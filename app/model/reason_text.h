// Why an operation of the imaging library failed (core/iereason.h), in the program's language.
#pragma once

#include <string>

#include "core/iereason.h"

// The reason as a sentence from the message table, with its pages, sizes and names; the words
// of a library or of the system that come with it are given as they are, inside a sentence of
// the table. Empty for no reason.
std::string ReasonText(const TIEReason& reason);
