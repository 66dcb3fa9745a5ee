// What showing a page decides about its annotations: the password marker among the page's
// objects and whether the objects may be shown. A page protects its annotations with an
// object whose text starts with "$pw$" (the password follows in clear) or "$pw%" (the password
// follows scrambled); only the first such object counts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// AnnPasswordState: no protected annotations, protected and locked, protected and unlocked.
enum TAnnPasswordState : int32_t { apsNone = 0, apsLocked = 1, apsUnlocked = 2 };

struct TAnnotationPassword {
  bool Present = false;    // the page has a password marker
  bool Scrambled = false;  // "$pw%": the password is stored scrambled
  std::string Password;    // the marker's text, trimmed, without its first four characters
};

// The first marker among the objects' texts (in drawing order).
TAnnotationPassword FindAnnotationPassword(const std::vector<std::string>& objectTexts);

// apsNone without a marker; apsUnlocked when the password occurs anywhere in the passwords
// entered for the document; apsLocked otherwise, and always for a scrambled password (this
// program has no unscrambler yet, so such a page stays locked).
TAnnPasswordState AnnPasswordStateFor(const TAnnotationPassword& marker,
                                      const std::string& documentPasswords);
