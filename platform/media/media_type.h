// CMediaType: an AM_MEDIA_TYPE that owns what it points to, and the free helpers that copy,
// free and allocate plain AM_MEDIA_TYPE records.
//
// Ownership: a CMediaType owns its format block (task memory, CoTaskMemAlloc) and holds one
// counted reference on pUnk when that is set. Copying makes a deep copy of the block and takes
// a new reference; destruction frees the block and releases pUnk. A plain AM_MEDIA_TYPE filled
// by CopyMediaType or handed out by an interface follows the same rule but must be freed by
// hand with FreeMediaType (or DeleteMediaType when the record itself came from
// CreateMediaType).
//
// No member throws. When task memory runs out, copies end up with no format block (cbFormat 0)
// and the calls that can report it return FALSE, null or E_OUTOFMEMORY.
//
// Not thread-safe: a CMediaType is a value; whoever holds it guards it.
#pragma once

#include "platform/media/media_types.h"

class CMediaType : public AM_MEDIA_TYPE {
 public:
  // An empty type: all GUIDs null, fixed-size samples of size 1, no format block.
  CMediaType();
  // An empty type with the given major type (null means none).
  explicit CMediaType(const GUID* majortype);
  // Deep copy. When the format block cannot be copied *phr (if given) becomes E_OUTOFMEMORY
  // and the copy has no block.
  CMediaType(const AM_MEDIA_TYPE& type, HRESULT* phr = nullptr);
  CMediaType(const CMediaType& type);
  ~CMediaType();

  // Deep copies; on a failed allocation the target is left with no format block.
  CMediaType& operator=(const CMediaType& type);
  CMediaType& operator=(const AM_MEDIA_TYPE& type);
  // Deep copy that reports failure: S_OK or E_OUTOFMEMORY (the target then has no block).
  HRESULT Set(const CMediaType& type);
  HRESULT Set(const AM_MEDIA_TYPE& type);

  // Equal when major type, subtype, format type, block length and block bytes are equal. The
  // sample-size fields and pUnk are not compared.
  bool operator==(const CMediaType& other) const;
  bool operator!=(const CMediaType& other) const { return !(*this == other); }

  // A type is valid once it has a major type.
  BOOL IsValid() const;

  const GUID* Type() const { return &majortype; }
  void SetType(const GUID* type);
  const GUID* Subtype() const { return &subtype; }
  void SetSubtype(const GUID* type);
  const GUID* FormatType() const { return &formattype; }
  void SetFormatType(const GUID* type);

  BOOL IsFixedSize() const { return bFixedSizeSamples; }
  BOOL IsTemporalCompressed() const { return bTemporalCompression; }
  ULONG GetSampleSize() const;
  // 0 means variable-size samples; any other size also sets fixed-size samples.
  void SetSampleSize(ULONG size);
  void SetVariableSize();
  void SetTemporalCompression(BOOL compressed);

  BYTE* Format() const { return pbFormat; }
  ULONG FormatLength() const { return cbFormat; }
  // Replaces the block with a copy of length bytes at format (null format with length 0
  // removes it). FALSE when memory runs out; the old block is then kept.
  BOOL SetFormat(const BYTE* format, ULONG length);
  // Makes room for a block of length bytes and returns it; keeps the current block when it
  // already has that length, otherwise the new block's contents are undefined. Null when
  // memory runs out (the old block is then kept).
  BYTE* AllocFormatBuffer(ULONG length);
  // Resizes the block keeping its leading bytes (new bytes are zero). Null when memory runs
  // out (the old block is then kept).
  BYTE* ReallocFormatBuffer(ULONG length);
  // Frees the block: cbFormat 0, pbFormat null. The format type is kept.
  void ResetFormatBuffer();

  // Back to the empty type of the default constructor, freeing the block and pUnk.
  void InitMediaType();

  // A type is partial when its major type, subtype or format type is null; such a type stands
  // for every type that agrees with it where it is set.
  BOOL IsPartiallySpecified() const;
  // True when this type agrees with partial wherever partial is set: major type, subtype,
  // format type, and when partial also has a format block, the whole block. Null matches.
  BOOL MatchesPartial(const CMediaType* partial) const;
};

// Frees the format block and releases pUnk; the record stays, emptied (cbFormat 0, pbFormat
// and pUnk null). Safe on a record that holds nothing.
void FreeMediaType(AM_MEDIA_TYPE& type);
// FreeMediaType, then frees the record itself, which must come from CreateMediaType (task
// memory). Null does nothing.
void DeleteMediaType(AM_MEDIA_TYPE* type);
// A deep copy in task memory, to be freed with DeleteMediaType; null when memory runs out or
// source is null.
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source);
// Deep copy of source into target, which must hold nothing (its old contents are overwritten,
// not freed). E_POINTER for a null argument; E_OUTOFMEMORY when the block cannot be copied
// (target then has no block and no pUnk).
HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source);
