// How the graph manager looks at the filters it holds: their pins, who feeds whom, which of them
// are renderers, and the order state changes travel in. Everything here reads the filters'
// pins through their interfaces and holds no state of its own; callers hold the graph lock.
#pragma once

#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/media/interfaces.h"

// Every pin of the filter in the filter's own order, each with one reference. A filter whose
// EnumPins fails has no pins here.
std::vector<ComPtr<IPin>> EnumeratePins(IBaseFilter* filter);

// The pins of the given direction, in the filter's order.
std::vector<ComPtr<IPin>> PinsOfDirection(IBaseFilter* filter, PIN_DIRECTION direction);

// The filter that owns the pin (one reference), or null when the pin will not say.
ComPtr<IBaseFilter> FilterOfPin(IPin* pin);

// The pin's peer, or null when it is not connected.
ComPtr<IPin> ConnectedPeer(IPin* pin);

// True for a filter that calls itself a renderer (IAMFilterMiscFlags) or that has input pins and
// no output pins, and has at least one connected input pin: a renderer nothing feeds would never
// report completion.
bool IsConnectedRenderer(IBaseFilter* filter);

// The filters ordered downstream first: every filter comes before each filter that feeds it
// through a connection. Filters not linked to each other keep their relative order. A cycle
// (which a well-formed graph does not have) is broken where it is found.
std::vector<ComPtr<IBaseFilter>> OrderDownstreamFirst(const std::vector<ComPtr<IBaseFilter>>& filters);
