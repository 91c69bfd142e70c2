// Apartments as per-thread bookkeeping: each thread has its own model and join count in
// thread-local storage, so no lock is needed and nothing is shared between threads.
#include "platform/com/apartments.h"

#include "platform/com/hresult.h"

namespace {

struct Apartment {
  APTTYPE model = APTTYPE_STA;
  unsigned joins = 0;  // 0: the thread is in no apartment
};

thread_local Apartment t_apartment;

}  // namespace

HRESULT CoInitializeEx(void* pvReserved, DWORD dwCoInit) {
  if (pvReserved != nullptr) return E_INVALIDARG;
  const APTTYPE model = (dwCoInit & COINIT_APARTMENTTHREADED) ? APTTYPE_STA : APTTYPE_MTA;
  Apartment& apartment = t_apartment;
  if (apartment.joins == 0) {
    apartment.model = model;
    apartment.joins = 1;
    return S_OK;
  }
  if (apartment.model != model) return RPC_E_CHANGED_MODE;
  ++apartment.joins;
  return S_FALSE;
}

void CoUninitialize() {
  Apartment& apartment = t_apartment;
  if (apartment.joins > 0) --apartment.joins;
}

bool CoIsThreadInitialized() { return t_apartment.joins > 0; }

HRESULT CoGetApartmentType(APTTYPE* pAptType, APTTYPEQUALIFIER* pAptQualifier) {
  if (pAptType == nullptr || pAptQualifier == nullptr) return E_INVALIDARG;
  *pAptQualifier = APTTYPEQUALIFIER_NONE;
  if (t_apartment.joins == 0) {
    *pAptType = APTTYPE_CURRENT;
    return CO_E_NOTINITIALIZED;
  }
  *pAptType = t_apartment.model;
  return S_OK;
}
