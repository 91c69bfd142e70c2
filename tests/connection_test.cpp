// The connection protocol of the base pins: which hooks run, in which order and with which
// types; refusals and their codes; allocator negotiation; pin and filter identity.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/filter_chain.h"
#include "fixtures/video_types.h"
#include "platform/base/enum_pins.h"
#include "platform/com/com_ptr.h"
#include "platform/com/task_memory.h"
#include "platform/media/media_guids.h"

namespace {

using Names = std::vector<std::string>;

// The peer pointer comes back counted, so ComPtr holds it and releases it on return. A result
// other than S_OK counts as not connected.
bool Connected(IPin* pin) {
  ComPtr<IPin> peer;
  return pin->ConnectedTo(peer.put()) == S_OK;
}

TEST(Connection, TransformHooksRunInOrderWithTheTypesProposed) {
  FilterChain chain;
  chain.transform->outputSubtype = MEDIASUBTYPE_ARGB32;

  ASSERT_EQ(chain.SourceOut()->Connect(chain.TransformIn(), nullptr), S_OK);
  // auto makes this a copy, so it stays usable after ClearCalls and has to be fetched again after
  // the second connection.
  auto calls = chain.transform->Calls();
  EXPECT_EQ(chain.transform->HookNames(), Names{"CheckInputType"});
  EXPECT_EQ(calls[0].in, MEDIASUBTYPE_RGB32);

  // Clearing here separates the two connections. Without it HookNames below would still begin with
  // the CheckInputType of the first one.
  chain.transform->ClearCalls();
  ASSERT_EQ(chain.TransformOut()->Connect(chain.SinkIn(), nullptr), S_OK);
  EXPECT_EQ(chain.transform->HookNames(), (Names{"GetMediaType", "CheckTransform", "DecideBufferSize"}));
  calls = chain.transform->Calls();
  // Index 1 is CheckTransform, the hook that sees both sides: RGB32 was fixed when the input
  // connected, and ARGB32 is what GetMediaType just proposed.
  EXPECT_EQ(calls[1].in, MEDIASUBTYPE_RGB32);
  EXPECT_EQ(calls[1].out, MEDIASUBTYPE_ARGB32);

  AM_MEDIA_TYPE agreed;
  ASSERT_EQ(chain.SinkIn()->ConnectionMediaType(&agreed), S_OK);
  EXPECT_EQ(agreed.subtype, MEDIASUBTYPE_ARGB32);
  // The whole type is compared, format block included, so a transform that changed the picture
  // size or frame time along with the subtype would fail here.
  EXPECT_TRUE(CMediaType(agreed) == [] {
    CMediaType expected = MakeVideoType();
    expected.SetSubtype(&MEDIASUBTYPE_ARGB32);
    return expected;
  }()) << "the output type is the input's, relabelled";
  FreeMediaType(agreed);
}

// The transform's output stays connected to the sink throughout, so its type is already fixed when
// a new input type arrives. The input pin must therefore put the pair to CheckTransform, which it
// does not do on a first connection.
TEST(Connection, ReconnectingTheInputChecksTheTransformAgainstTheOutput) {
  FilterChain chain;
  chain.transform->outputSubtype = MEDIASUBTYPE_ARGB32;
  ASSERT_TRUE(chain.ConnectThroughTransform());
  // Disconnect acts on one pin, so both ends of the link are disconnected separately. A pin left
  // holding its peer would refuse the new connection.
  ASSERT_EQ(chain.SourceOut()->Disconnect(), S_OK);
  ASSERT_EQ(chain.TransformIn()->Disconnect(), S_OK);
  chain.transform->ClearCalls();

  ASSERT_EQ(chain.SourceOut()->Connect(chain.TransformIn(), nullptr), S_OK);
  EXPECT_EQ(chain.transform->HookNames(), (Names{"CheckInputType", "CheckTransform"}));
  auto calls = chain.transform->Calls();
  EXPECT_EQ(calls[1].in, MEDIASUBTYPE_RGB32);
  EXPECT_EQ(calls[1].out, MEDIASUBTYPE_ARGB32);
}

// The same missing input shows up as two codes. With no type given, the enumeration is empty and
// Connect ends with VFW_E_NO_ACCEPTABLE_TYPES; with a full type there is one to check, and that
// check answers E_UNEXPECTED.
TEST(Connection, OutputOffersNothingAndRefusesPeersWhileTheInputIsUnconnected) {
  FilterChain chain;
  ComPtr<IEnumMediaTypes> types;
  ASSERT_EQ(chain.TransformOut()->EnumMediaTypes(types.put()), S_OK);
  AM_MEDIA_TYPE* type = nullptr;
  // The count starts at a value the enumerator must overwrite. Starting from 0, an untouched count
  // would look like a correct answer.
  ULONG fetched = 7;
  EXPECT_EQ(types->Next(1, &type, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(chain.TransformOut()->Connect(chain.SinkIn(), nullptr), VFW_E_NO_ACCEPTABLE_TYPES);
  CMediaType full = MakeVideoType();
  EXPECT_EQ(chain.TransformOut()->Connect(chain.SinkIn(), &full), E_UNEXPECTED);
  EXPECT_TRUE(chain.transform->Calls().empty()) << "no hook runs without an input type";
}

// One row per refusal: where it happens, what the hook answers, whether the type is given in
// full, and the code Connect must return. Afterwards nothing may be left connected.
TEST(Connection, RefusalsFailTheConnectionWithTheirCode) {
  // Selects the connection under test as well as the hook: kInput tries source to transform, the
  // other three try transform to sink.
  enum Where { kInput, kTransform, kSink, kBufferSize };
  struct Case {
    const char* name;
    Where where;
    HRESULT hookCode;
    // True hands Connect a complete type, so one type is tried and its code comes straight back.
    // False passes null and makes Connect go through the offered types.
    bool fullType;
    HRESULT expected;
  };
  // The first four rows show how codes are merged. The general VFW_E_TYPE_NOT_ACCEPTED turns into
  // VFW_E_NO_ACCEPTABLE_TYPES once the offered types run out, while the more specific
  // VFW_E_INVALIDSUBTYPE comes back unchanged either way.
  const Case cases[] = {
      {"input refuses a full type", kInput, VFW_E_TYPE_NOT_ACCEPTED, true, VFW_E_TYPE_NOT_ACCEPTED},
      {"input refuses with its own code", kInput, VFW_E_INVALIDSUBTYPE, true, VFW_E_INVALIDSUBTYPE},
      {"input refuses every enumerated type", kInput, VFW_E_TYPE_NOT_ACCEPTED, false, VFW_E_NO_ACCEPTABLE_TYPES},
      {"a specific code survives enumeration", kInput, VFW_E_INVALIDSUBTYPE, false, VFW_E_INVALIDSUBTYPE},
      {"transform refuses the output type", kTransform, VFW_E_TYPE_NOT_ACCEPTED, true, VFW_E_TYPE_NOT_ACCEPTED},
      {"sink refuses the output type", kSink, VFW_E_INVALIDMEDIATYPE, false, VFW_E_INVALIDMEDIATYPE},
      {"buffer negotiation fails", kBufferSize, E_OUTOFMEMORY, false, E_OUTOFMEMORY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new chain per row keeps one row's refusal settings and connections from reaching the next.
    FilterChain chain;
    chain.transform->outputSubtype = MEDIASUBTYPE_ARGB32;
    IPin* out = chain.TransformOut();
    IPin* in = chain.SinkIn();
    CMediaType full = MakeVideoType();
    switch (c.where) {
      case kInput:
        // The source proposes RGB32, so accepting nothing but ARGB32 makes the input hook refuse
        // it with the row's code.
        chain.transform->acceptedInputSubtypes = {MEDIASUBTYPE_ARGB32};
        chain.transform->inputRefusal = c.hookCode;
        out = chain.SourceOut();
        in = chain.TransformIn();
        break;
      case kTransform:
        chain.transform->transformRefusal = c.hookCode;
        full.SetSubtype(&MEDIASUBTYPE_RGB32);  // not the ARGB32 the transform makes
        break;
      case kSink:
        chain.sink->refusedSubtype = MEDIASUBTYPE_ARGB32;
        chain.sink->refusal = c.hookCode;
        break;
      case kBufferSize:
        // Here both sides agree on the type and the failure comes later, while buffers are being
        // settled. Connect then has to undo a connection that was already set up on both pins.
        chain.transform->decideBufferSizeResult = c.hookCode;
        break;
    }
    // The output offers no types until the input is connected, so the downstream rows need this
    // link first. Otherwise they would fail for that reason and not for the one in the row.
    if (c.where != kInput) {
      ASSERT_EQ(chain.SourceOut()->Connect(chain.TransformIn(), nullptr), S_OK);
    }
    EXPECT_EQ(out->Connect(in, c.fullType ? &full : nullptr), c.expected);
    // Both ends are checked, because an incomplete undo could leave one pin still holding the
    // other.
    EXPECT_FALSE(Connected(out));
    EXPECT_FALSE(Connected(in));
  }
}

TEST(Connection, AllocatorComesFromTheInputPinWithItsRequirements) {
  FilterChain chain;
  chain.sink->requiredBuffers = 3;
  ASSERT_TRUE(chain.ConnectThroughTransform());
  // The sink's wish for 3 buffers must reach the DecideBufferSize hook as part of the request,
  // before the transform fixes the final properties.
  EXPECT_EQ(chain.transform->lastRequest.cBuffers, 3);
  // The test asks for no alignment, and the hook must still be given 1, a value it can divide by
  // or round to.
  EXPECT_EQ(chain.transform->lastRequest.cbAlign, 1);
  IMemAllocator* used = chain.transform->OutputPin()->Allocator();
  ASSERT_NE(used, nullptr);
  EXPECT_EQ(used, chain.sink->InputPin()->Allocator()) << "the input pin's own allocator was taken";
  ALLOCATOR_PROPERTIES props{};
  used->GetProperties(&props);
  EXPECT_EQ(props.cBuffers, 3);
  // The comparison is a lower bound: a buffer must hold one whole picture, and an allocator may
  // give more.
  EXPECT_GE(props.cbBuffer, static_cast<LONG>(ImageSize(MakeVideoType())));
}

// DecideBufferSize runs twice because there are two candidates. The first call sizes the sink's
// allocator, which the sink then turns down; the second sizes the output pin's own, and that one
// is accepted.
TEST(Connection, OutputFallsBackToItsOwnAllocatorWhenTheInputRefusesItsOwn) {
  FilterChain chain;
  chain.sink->refuseOwnAllocator = true;
  ASSERT_EQ(chain.SourceOut()->Connect(chain.TransformIn(), nullptr), S_OK);
  chain.transform->ClearCalls();
  ASSERT_EQ(chain.TransformOut()->Connect(chain.SinkIn(), nullptr), S_OK);
  EXPECT_EQ(chain.transform->HookNames(),
            (Names{"GetMediaType", "CheckTransform", "DecideBufferSize", "DecideBufferSize"}));
  IMemAllocator* used = chain.transform->OutputPin()->Allocator();
  ASSERT_NE(used, nullptr);
  EXPECT_EQ(used, chain.sink->InputPin()->Allocator()) << "the sink was told which allocator won";
}

// Two rules meet here. Disconnect looks at the filter's state and answers VFW_E_NOT_STOPPED, while
// Connect and ReceiveConnection report the existing connection, although the filter is active as
// well.
TEST(Connection, PinsRefuseChangesWhileActive) {
  FilterChain chain;
  ASSERT_TRUE(chain.ConnectDirect());
  ASSERT_EQ(chain.Pause(), S_OK);
  EXPECT_EQ(chain.SourceOut()->Disconnect(), VFW_E_NOT_STOPPED);
  EXPECT_EQ(chain.SourceOut()->Connect(chain.SinkIn(), nullptr), VFW_E_ALREADY_CONNECTED);
  EXPECT_EQ(chain.source->Pin()->ReceiveConnection(chain.SinkIn(), &chain.source->Pin()->CurrentMediaType()),
            VFW_E_ALREADY_CONNECTED);
  chain.source->Pin()->PostEndOfStream();
  ASSERT_EQ(chain.Stop(), S_OK);
  EXPECT_EQ(chain.SourceOut()->Disconnect(), S_OK);
  // Disconnecting a pin that has no peer is a success code, not an error, so cleanup code may call
  // it twice.
  EXPECT_EQ(chain.SourceOut()->Disconnect(), S_FALSE);
}

// Both pins are outputs. The direction code comes back with and without a full type, so it is not
// replaced by the result of a type search.
TEST(Connection, SameDirectionIsRefused) {
  FilterChain chain;
  EXPECT_EQ(chain.SourceOut()->Connect(chain.TransformOut(), nullptr), VFW_E_INVALID_DIRECTION);
  CMediaType full = MakeVideoType();
  EXPECT_EQ(chain.SourceOut()->Connect(chain.TransformOut(), &full), VFW_E_INVALID_DIRECTION);
}

TEST(PushPin, OffersOneTypeAndAcceptsOnlyThatType) {
  FilterChain chain;
  CSourceStream* pin = chain.source->Pin();
  struct Position {
    int index;
    HRESULT expected;
  };
  // The position past the end gives VFW_S_NO_MORE_ITEMS, which is a success code. A loop over the
  // types must compare with S_OK, since FAILED would not stop it.
  for (Position p : {Position{-1, E_INVALIDARG}, Position{0, S_OK}, Position{1, VFW_S_NO_MORE_ITEMS}}) {
    CMediaType type;
    EXPECT_EQ(pin->GetMediaType(p.index, &type), p.expected) << p.index;
  }
  CMediaType offered;
  pin->GetMediaType(0, &offered);
  EXPECT_EQ(pin->QueryAccept(&offered), S_OK);
  VideoTypeSpec slower;
  // 333333 units of 100 ns is about 30 frames per second. The picture is otherwise built as usual,
  // so the refusal shows that the frame time inside the format block takes part in the comparison.
  slower.avgTimePerFrame = 333333;
  CMediaType other = MakeVideoType(slower);
  EXPECT_EQ(pin->QueryAccept(&other), S_FALSE);
  // One refusal has two forms: the hook answers E_FAIL, and QueryAccept above reports it to the
  // outside as S_FALSE.
  EXPECT_EQ(chain.source->Pin()->CheckMediaType(&other), E_FAIL);
}

TEST(PushPin, TypeEnumeratorWalksSkipsClonesAndNoticesChanges) {
  FilterChain chain;
  ComPtr<IEnumMediaTypes> types;
  ASSERT_EQ(chain.SourceOut()->EnumMediaTypes(types.put()), S_OK);
  AM_MEDIA_TYPE* got[2] = {};
  ULONG fetched = 0;
  // Asking for 2 when 1 is on offer is a partial success: S_FALSE, a count of 1, and one entry
  // that the caller now owns.
  EXPECT_EQ(types->Next(2, got, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  CMediaType offered;
  chain.source->Pin()->GetMediaType(0, &offered);
  EXPECT_TRUE(CMediaType(*got[0]) == offered);
  // Next allocates the structure as well as its format block, so DeleteMediaType is needed;
  // FreeMediaType would release the block alone.
  DeleteMediaType(got[0]);
  EXPECT_EQ(types->Skip(1), S_FALSE) << "nothing left";

  ASSERT_EQ(types->Reset(), S_OK);
  ComPtr<IEnumMediaTypes> clone;
  // The clone is taken at position 0. Skip then moves the original to 1, where nothing is left,
  // while the clone can still return the type.
  ASSERT_EQ(types->Clone(clone.put()), S_OK);
  EXPECT_EQ(types->Skip(1), S_OK);
  EXPECT_EQ(types->Next(1, got, nullptr), S_FALSE);
  EXPECT_EQ(clone->Next(1, got, nullptr), S_OK) << "a clone keeps its own position";
  DeleteMediaType(got[0]);
  EXPECT_EQ(types->Next(2, got, nullptr), E_INVALIDARG) << "more than one needs a count";

  // The enumerator remembers the version it was made under and refuses once the pin's version
  // differs. Reset takes over the new version and also goes back to position 0, which is why the
  // clone, already at the end, returns a type again.
  chain.source->Pin()->IncrementTypeVersion();
  EXPECT_EQ(clone->Next(1, got, &fetched), VFW_E_ENUM_OUT_OF_SYNC);
  EXPECT_EQ(clone->Reset(), S_OK);
  EXPECT_EQ(clone->Next(1, got, &fetched), S_OK);
  DeleteMediaType(got[0]);
}

TEST(Filter, IdentityNamesAndPins) {
  FilterChain chain;
  RecordingTransform* filter = chain.transform;

  CLSID clsid{};
  EXPECT_EQ(filter->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_RecordingTransform);

  ComPtr<IBaseFilter> base;
  ComPtr<IPersist> persist;
  ASSERT_EQ(filter->QueryInterface(IID_IBaseFilter, base.put_void()), S_OK);
  ASSERT_EQ(filter->QueryInterface(IID_IPersist, persist.put_void()), S_OK);
  // COM requires that asking for IUnknown gives the same pointer whichever interface is asked,
  // because callers compare these pointers to tell objects apart.
  ComPtr<IUnknown> a, b;
  base->QueryInterface(IID_IUnknown, a.put_void());
  persist->QueryInterface(IID_IUnknown, b.put_void());
  EXPECT_EQ(a.get(), b.get()) << "one identity";

  FILTER_INFO info;
  ASSERT_EQ(filter->QueryFilterInfo(&info), S_OK);
  EXPECT_EQ(std::u16string(info.achName), u"Transform");
  EXPECT_EQ(info.pGraph, static_cast<IFilterGraph*>(&chain.graph));
  // QueryFilterInfo adds a reference to the graph it returns, and the caller has to give it back.
  info.pGraph->Release();

  ComPtr<IEnumPins> pins;
  ASSERT_EQ(filter->EnumPins(pins.put()), S_OK);
  // There is room for one more than expected, so S_FALSE with a count of 2 proves that no third
  // pin exists.
  IPin* got[3] = {};
  ULONG fetched = 0;
  EXPECT_EQ(pins->Next(3, got, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 2u);
  const char16_t* names[] = {u"XForm In", u"XForm Out"};
  const PIN_DIRECTION dirs[] = {PINDIR_INPUT, PINDIR_OUTPUT};
  for (ULONG i = 0; i < fetched; ++i) {
    PIN_INFO pinInfo;
    ASSERT_EQ(got[i]->QueryPinInfo(&pinInfo), S_OK);
    EXPECT_EQ(std::u16string(pinInfo.achName), names[i]);
    EXPECT_EQ(pinInfo.dir, dirs[i]);
    EXPECT_EQ(pinInfo.pFilter, static_cast<IBaseFilter*>(filter));
    // QueryPinInfo returns its filter with an added reference, just as QueryFilterInfo does with
    // the graph.
    pinInfo.pFilter->Release();
    LPWSTR id = nullptr;
    ASSERT_EQ(got[i]->QueryId(&id), S_OK);
    EXPECT_EQ(std::u16string(id), names[i]);
    CoTaskMemFree(id);
    // The id of these pins equals their name, so looking the name up must lead back to the same
    // pin object, not to an equal one.
    ComPtr<IPin> found;
    EXPECT_EQ(filter->FindPin(names[i], found.put()), S_OK);
    EXPECT_EQ(found.get(), got[i]);
    got[i]->Release();
  }
  ComPtr<IPin> missing;
  // The text is the tail of "XForm In", so this also shows that FindPin wants the complete id.
  EXPECT_EQ(filter->FindPin(u"In", missing.put()), VFW_E_NOT_FOUND);
  EXPECT_FALSE(missing);

  // Leaving the graph clears both the name and the graph pointer. With a null pGraph there is no
  // reference to release this time.
  filter->JoinFilterGraph(nullptr, nullptr);
  ASSERT_EQ(filter->QueryFilterInfo(&info), S_OK);
  EXPECT_EQ(info.achName[0], 0);
  EXPECT_EQ(info.pGraph, nullptr);
}

// The filter is made without a FilterChain, because a graph or a connection would hold references
// of its own and the exact counts could not be tested.
TEST(Filter, CountStartsAtZeroAndPinsShareIt) {
  auto* filter = new RecordingTransform();
  EXPECT_EQ(filter->AddRef(), 1u) << "a new object has no references";
  IPin* pin = filter->InputPin();
  EXPECT_EQ(pin->AddRef(), 2u) << "a pin counts on its filter";
  EXPECT_EQ(pin->Release(), 1u);
  // The last Release takes the count to 0 and ends the object's life, so no delete follows.
  EXPECT_EQ(filter->Release(), 0u);
}

TEST(Filter, PinEnumeratorNoticesNewPins) {
  FilterChain chain;
  ComPtr<IEnumPins> pins;
  ASSERT_EQ(chain.source->EnumPins(pins.put()), S_OK);
  // The constructor reports through this variable, so it must hold a success code beforehand.
  HRESULT hr = S_OK;
  new ScriptedPushPin(&hr, chain.source, 4, 2, 400000, 10);  // the filter owns and deletes it
  ASSERT_EQ(hr, S_OK);
  IPin* pin = nullptr;
  ULONG fetched = 0;
  // The enumerator was made when the filter had one pin. It refuses to go on with an outdated list
  // until Reset makes it look again, after which it finds both.
  EXPECT_EQ(pins->Next(1, &pin, &fetched), VFW_E_ENUM_OUT_OF_SYNC);
  ASSERT_EQ(pins->Reset(), S_OK);
  IPin* both[2] = {};
  ASSERT_EQ(pins->Next(2, both, &fetched), S_OK);
  EXPECT_EQ(fetched, 2u);
  for (IPin* p : both) p->Release();
}

}  // namespace
