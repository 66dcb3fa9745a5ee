// Little-endian fields of the layer record and the layers stream. Writes throw EWriteError and
// reads EReadError when the stream takes or gives fewer bytes (platform/tstream.h).
#pragma once

#include <cstdint>
#include <type_traits>

#include "platform/tstream.h"

template <typename T>
void IELayerPut(TStream& stream, T value) {
  static_assert(std::is_trivially_copyable_v<T>);
  stream.WriteBuffer(&value, sizeof(T));
}

template <typename T>
T IELayerGet(TStream& stream) {
  static_assert(std::is_trivially_copyable_v<T>);
  T value{};
  stream.ReadBuffer(&value, sizeof(T));
  return value;
}

inline void IELayerPutBool(TStream& stream, bool value) { IELayerPut<uint8_t>(stream, value ? 1 : 0); }
inline bool IELayerGetBool(TStream& stream) { return IELayerGet<uint8_t>(stream) != 0; }
