// Pin lookup: the first pin of a filter that has a given direction.
#pragma once

#include "platform/media/interfaces.h"

// Walks the filter's pins in the filter's own order and returns the first whose direction is
// `direction`, carrying the one counted reference the enumerator gave it; the caller releases
// it. Every pin passed over and the enumerator are released before returning. Null when the
// filter has no such pin, when it cannot enumerate its pins, or when pFilter is null; a pin that
// cannot tell its direction is passed over. Nothing else about a pin is looked at.
IPin* FindPinByDirection(IBaseFilter* pFilter, PIN_DIRECTION direction);
