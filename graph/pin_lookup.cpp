// Pin lookup by direction, for connecting a graph's filters pin to pin.
#include "graph/pin_lookup.h"

IPin* FindPinByDirection(IBaseFilter* pFilter, PIN_DIRECTION direction) {
  if (!pFilter) return nullptr;
  IEnumPins* pEnum = nullptr;
  if (FAILED(pFilter->EnumPins(&pEnum)) || !pEnum) return nullptr;

  IPin* pFound = nullptr;
  IPin* pPin = nullptr;
  // Only an exact S_OK hands out a pin; S_FALSE (no more pins) and failures end the search.
  while (pEnum->Next(1, &pPin, nullptr) == S_OK) {
    PIN_DIRECTION pinDirection;
    if (SUCCEEDED(pPin->QueryDirection(&pinDirection)) && pinDirection == direction) {
      pFound = pPin;
      break;
    }
    pPin->Release();
    pPin = nullptr;
  }
  pEnum->Release();
  return pFound;
}
