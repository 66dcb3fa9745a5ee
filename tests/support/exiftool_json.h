// exiftool's reading of a file as JSON: one object of tag names and values.
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace kestrava::test {

// exiftool -j with the arguments (tags, options) on file; an empty object when it fails.
inline QJsonObject ExifToolJson(const std::vector<std::string>& arguments, const std::string& file) {
  std::vector<std::string> argv = {"exiftool", "-j"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  argv.push_back(file);
  std::string out;
  if (RunTool(argv, &out) != 0) return {};
  const QJsonArray all = QJsonDocument::fromJson(QByteArray::fromStdString(out)).array();
  QJsonObject object = all.isEmpty() ? QJsonObject() : all.first().toObject();
  object.remove("SourceFile");
  return object;
}

inline std::string JsonText(const QJsonObject& object, const char* key) {
  return object.value(key).toVariant().toString().toStdString();
}

}  // namespace kestrava::test
