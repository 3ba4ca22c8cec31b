// MakeType: a media type with the given GUIDs and no format block, the shape of type the
// pin doubles propose and the framework tests offer.
#pragma once

#include "foundation/media_type_value.h"

namespace streampull {

inline MediaTypeValue MakeType(const GUID& major, const GUID& sub = GUID_NULL,
                               const GUID& format = GUID_NULL) {
  MediaTypeValue type;
  type->majortype = major;
  type->subtype = sub;
  type->formattype = format;
  return type;
}

}  // namespace streampull
