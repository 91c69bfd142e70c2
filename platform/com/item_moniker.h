// Item monikers: a moniker that names an object by a string (the item), shown after a
// delimiter ("!" and the item give the display name "!item"). Two item monikers are equal when
// their items are equal without regard to ASCII case; the delimiter does not take part.
//
// Item monikers are immutable once made, so any thread may use one.
#pragma once

#include "platform/com/moniker.h"

// Makes an item moniker with one counted reference in *ppmk. A null delimiter counts as empty.
// E_POINTER for null ppmk, E_INVALIDARG for a null item, E_OUTOFMEMORY; *ppmk is null on every
// failure.
//
// Binding: BindToObject finds the object registered in the running object table under an equal
// moniker and queries it (MK_E_NOOBJECT when none is); BindToStorage answers MK_E_NOSTORAGE.
HRESULT CreateItemMoniker(LPCOLESTR lpszDelim, LPCOLESTR lpszItem, IMoniker** ppmk);

// For tests: how many item monikers are alive in the process (leak checks), and how many were
// ever made.
long ItemMonikersAlive();
long ItemMonikersMade();
