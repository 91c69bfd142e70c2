// Pin walking and state-change order for the graph manager.
#include "platform/media/graph_topology.h"

#include <algorithm>

// Reads a filter graph's shape through its pins: an output pin leads to its connected peer, and
// the peer to the filter that owns it. OrderDownstreamFirst repeats that hop recursively to place
// consumers ahead of the filters that feed them, while IsConnectedRenderer judges a single filter
// by its pins and flags. Nothing is cached, so each call sees the connections as they are then.
std::vector<ComPtr<IPin>> EnumeratePins(IBaseFilter* filter) {
  std::vector<ComPtr<IPin>> pins;
  ComPtr<IEnumPins> pinEnum;
  if (!filter || FAILED(filter->EnumPins(pinEnum.put())) || !pinEnum) return pins;
  for (;;) {
    IPin* pin = nullptr;
    ULONG fetched = 0;
    // Any result but S_OK ends the walk, a failure included, and the pins gathered so far are
    // still returned.
    if (pinEnum->Next(1, &pin, &fetched) != S_OK || fetched != 1 || !pin) break;
    pins.push_back(ComPtr<IPin>::Adopt(pin));
  }
  return pins;
}

std::vector<ComPtr<IPin>> PinsOfDirection(IBaseFilter* filter, PIN_DIRECTION direction) {
  std::vector<ComPtr<IPin>> pins;
  for (auto& pin : EnumeratePins(filter)) {
    PIN_DIRECTION dir;
    if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == direction) pins.push_back(pin);
  }
  return pins;
}

ComPtr<IBaseFilter> FilterOfPin(IPin* pin) {
  PIN_INFO info{};
  if (!pin || FAILED(pin->QueryPinInfo(&info))) return {};
  // QueryPinInfo hands over a counted reference, so it is adopted; taking another would leak the
  // filter.
  return ComPtr<IBaseFilter>::Adopt(info.pFilter);
}

ComPtr<IPin> ConnectedPeer(IPin* pin) {
  ComPtr<IPin> peer;
  if (!pin || pin->ConnectedTo(peer.put()) != S_OK) return {};
  return peer;
}

bool IsConnectedRenderer(IBaseFilter* filter) {
  bool hasOutput = false;
  bool hasConnectedInput = false;
  for (auto& pin : EnumeratePins(filter)) {
    PIN_DIRECTION dir;
    if (FAILED(pin->QueryDirection(&dir))) continue;
    if (dir == PINDIR_OUTPUT) {
      // An unconnected output counts too, so such a filter needs the renderer flag below.
      hasOutput = true;
    } else if (ConnectedPeer(pin.get())) {
      hasConnectedInput = true;
    }
  }
  if (!hasConnectedInput) return false;
  if (!hasOutput) return true;
  ComPtr<IAMFilterMiscFlags> flags;
  if (SUCCEEDED(filter->QueryInterface(IID_IAMFilterMiscFlags, flags.put_void())) && flags) {
    return (flags->GetMiscFlags() & AM_FILTER_MISC_FLAGS_IS_RENDERER) != 0;
  }
  return false;
}

namespace {

// Depth-first walk along output connections; a filter is appended after everything it feeds.
struct DownstreamOrder {
  const std::vector<ComPtr<IBaseFilter>>& filters;
  std::vector<int> mark;  // 0 unvisited, 1 on the walk, 2 placed
  std::vector<ComPtr<IBaseFilter>> order;

  int IndexOf(IBaseFilter* filter) const {
    for (size_t i = 0; i < filters.size(); ++i) {
      if (filters[i].get() == filter) return static_cast<int>(i);
    }
    return -1;
  }

  void Visit(size_t index) {
    // Mark 2 prevents duplicates when two outputs reach one filter; mark 1 ends the recursion on a
    // cycle.
    if (mark[index] != 0) return;
    mark[index] = 1;
    for (auto& pin : PinsOfDirection(filters[index].get(), PINDIR_OUTPUT)) {
      ComPtr<IPin> peer = ConnectedPeer(pin.get());
      if (!peer) continue;
      ComPtr<IBaseFilter> below = FilterOfPin(peer.get());
      int next = IndexOf(below.get());
      // A peer outside the given list is not followed, so links running through it impose no
      // order.
      if (next >= 0) Visit(static_cast<size_t>(next));
    }
    mark[index] = 2;
    // With source feeding decoder feeding renderer, Visit(source) appends renderer, decoder,
    // source.
    order.push_back(filters[index]);
  }
};

}  // namespace

std::vector<ComPtr<IBaseFilter>> OrderDownstreamFirst(const std::vector<ComPtr<IBaseFilter>>& filters) {
  DownstreamOrder walk{filters, std::vector<int>(filters.size(), 0), {}};
  for (size_t i = 0; i < filters.size(); ++i) walk.Visit(i);
  // A member is not moved implicitly on return, so without std::move the vector would be copied.
  return std::move(walk.order);
}
