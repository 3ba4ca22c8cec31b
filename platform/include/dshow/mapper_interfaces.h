// Filter mapper interfaces and registration records (Linux stand-in), in their
// published layouts and slot order. Included by strmif.h.
#pragma once

PLATFORM_DEFINE_GUID(IID_IFilterMapper, 0x56a868a3, 0x0ad4, 0x11ce, 0xb0, 0x3a, 0x00, 0x20, 0xaf,
                     0x0b, 0xa7, 0x70);
PLATFORM_DEFINE_GUID(IID_IFilterMapper2, 0xb79bb0b0, 0x33c1, 0x11d1, 0xab, 0xe1, 0x00, 0xa0, 0xc9,
                     0x05, 0xf3, 0x75);

// Filter merits.
enum {
  // Merits rank candidate filters, the higher ones tried first: MERIT_NORMAL (0x600000) outranks
  // MERIT_UNLIKELY (0x400000). Both compressor merits fall below MERIT_DO_NOT_USE, with the
  // hardware one just above the software one (0x100050 > 0x100000).
  MERIT_PREFERRED = 0x800000,
  MERIT_NORMAL = 0x600000,
  MERIT_UNLIKELY = 0x400000,
  MERIT_DO_NOT_USE = 0x200000,
  MERIT_SW_COMPRESSOR = 0x100000,
  MERIT_HW_COMPRESSOR = 0x100050
};

// One media type of a pin: pointers to its major type and subtype.
typedef struct {
  // Only pointers are stored, so the CLSIDs they point to must outlive the registration that uses
  // them.
  const CLSID* clsMajorType;
  const CLSID* clsMinorType;
} REGPINTYPES;

// One pin of a filter registration (version 1 of REGFILTER2, and IFilterMapper).
typedef struct {
  // Version 1 gives each pin property its own BOOL; version 2 packs the same four into
  // REGFILTERPINS2::dwFlags.
  LPWSTR strName;
  BOOL bRendered;
  BOOL bOutput;
  BOOL bZero;
  BOOL bMany;
  const CLSID* clsConnectsToFilter;
  const WCHAR* strConnectsToPin;
  UINT nMediaTypes;
  const REGPINTYPES* lpMediaType;
} REGFILTERPINS;

// A medium names a transport by clsMedium; dw1 and dw2 carry medium-specific data.
typedef struct {
  CLSID clsMedium;
  DWORD dw1;
  DWORD dw2;
} REGPINMEDIUM;

enum {
  // Each bit matches a version-1 BOOL (bZero, bRendered, bMany, bOutput); a rendered input pin
  // that may have no instance is 0x1 | 0x2 = 0x3.
  REG_PINFLAG_B_ZERO = 0x1,
  REG_PINFLAG_B_RENDERER = 0x2,
  REG_PINFLAG_B_MANY = 0x4,
  REG_PINFLAG_B_OUTPUT = 0x8
};

// One pin of a version-2 filter registration.
typedef struct {
  DWORD dwFlags;
  UINT cInstances;
  UINT nMediaTypes;
  const REGPINTYPES* lpMediaType;
  UINT nMediums;
  const REGPINMEDIUM* lpMedium;
  const CLSID* clsPinCategory;
} REGFILTERPINS2;

// A filter registration for IFilterMapper2::RegisterFilter: dwVersion 1 uses
// cPins/rgPins, dwVersion 2 uses cPins2/rgPins2.
typedef struct {
  DWORD dwVersion;
  DWORD dwMerit;
  // Both pairs share the same storage, so cPins aliases cPins2 and rgPins aliases rgPins2; only
  // the pair that dwVersion selects may be read.
  union {
    struct {
      ULONG cPins;
      const REGFILTERPINS* rgPins;
    };
    struct {
      ULONG cPins2;
      const REGFILTERPINS2* rgPins2;
    };
  };
} REGFILTER2;

struct IFilterMapper : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE RegisterFilter(CLSID clsid, LPCWSTR Name, DWORD dwMerit) = 0;
  virtual HRESULT STDMETHODCALLTYPE RegisterFilterInstance(CLSID clsid, LPCWSTR Name,
                                                           CLSID* MRId) = 0;
  virtual HRESULT STDMETHODCALLTYPE RegisterPin(CLSID Filter, LPCWSTR Name, BOOL bRendered,
                                                BOOL bOutput, BOOL bZero, BOOL bMany,
                                                CLSID ConnectsToFilter, LPCWSTR ConnectsToPin) = 0;
  virtual HRESULT STDMETHODCALLTYPE RegisterPinType(CLSID clsFilter, LPCWSTR strName,
                                                    CLSID clsMajorType, CLSID clsSubType) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnregisterFilter(CLSID Filter) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnregisterFilterInstance(CLSID MRId) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnregisterPin(CLSID Filter, LPCWSTR Name) = 0;
  // Only filters whose merit is at least dwMerit are enumerated.
  virtual HRESULT STDMETHODCALLTYPE EnumMatchingFilters(IEnumRegFilters** ppEnum, DWORD dwMerit,
                                                        BOOL bInputNeeded, CLSID clsInMaj,
                                                        CLSID clsInSub, BOOL bRender,
                                                        BOOL bOutputNeeded, CLSID clsOutMaj,
                                                        CLSID clsOutSub) = 0;

 protected:
  ~IFilterMapper() = default;
};

// Derives straight from IUnknown, not from IFilterMapper, so its slots start again right after
// IUnknown's three.
struct IFilterMapper2 : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateCategory(REFCLSID clsidCategory, DWORD dwCategoryMerit,
                                                   LPCWSTR Description) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnregisterFilter(const CLSID* pclsidCategory,
                                                     LPCOLESTR szInstance, REFCLSID Filter) = 0;
  virtual HRESULT STDMETHODCALLTYPE RegisterFilter(REFCLSID clsidFilter, LPCWSTR Name,
                                                   IMoniker** ppMoniker,
                                                   const CLSID* pclsidCategory,
                                                   LPCOLESTR szInstance,
                                                   const REGFILTER2* prf2) = 0;
  // pInputTypes and pOutputTypes hold pairs of GUIDs (major type, subtype), so cInputTypes = 2
  // means four GUIDs.
  virtual HRESULT STDMETHODCALLTYPE EnumMatchingFilters(
      IEnumMoniker** ppEnum, DWORD dwFlags, BOOL bExactMatch, DWORD dwMerit, BOOL bInputNeeded,
      DWORD cInputTypes, const GUID* pInputTypes, const REGPINMEDIUM* pMedIn,
      const CLSID* pPinCategoryIn, BOOL bRender, BOOL bOutputNeeded, DWORD cOutputTypes,
      const GUID* pOutputTypes, const REGPINMEDIUM* pMedOut, const CLSID* pPinCategoryOut) = 0;

 protected:
  ~IFilterMapper2() = default;
};
