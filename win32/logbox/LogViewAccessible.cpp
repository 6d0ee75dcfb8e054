#include "LogViewAccessible.h"

#include <new>

namespace {

bool IsSelf(const VARIANT& child)
{
    return child.vt == VT_I4 && child.lVal == CHILDID_SELF;
}

HRESULT Answer(BSTR* out, const wchar_t* text)
{
    if (!out)
        return E_POINTER;
    *out = SysAllocString(text);
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT NoString(BSTR* out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    return S_FALSE;
}

void Empty(VARIANT* out)
{
    VariantInit(out);
    out->vt = VT_EMPTY;
}

}  // namespace

LogViewAccessible::Reference LogViewAccessible::Create(const Source& source)
{
    return Reference(new (std::nothrow) LogViewAccessible(source));
}

// ---- IUnknown --------------------------------------------------------------------

HRESULT LogViewAccessible::QueryInterface(REFIID id, void** object)
{
    if (!object)
        return E_POINTER;
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IDispatch) || IsEqualIID(id, IID_IAccessible)) {
        *object = static_cast<IAccessible*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG LogViewAccessible::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&references_));
}

ULONG LogViewAccessible::Release()
{
    const LONG left = InterlockedDecrement(&references_);
    if (left == 0)
        delete this;
    return static_cast<ULONG>(left);
}

// ---- IDispatch -------------------------------------------------------------------

HRESULT LogViewAccessible::GetTypeInfoCount(UINT* count)
{
    if (!count)
        return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT LogViewAccessible::GetTypeInfo(UINT, LCID, ITypeInfo**)
{
    return E_NOTIMPL;
}

HRESULT LogViewAccessible::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*)
{
    return E_NOTIMPL;
}

HRESULT LogViewAccessible::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*)
{
    return E_NOTIMPL;
}

// ---- IAccessible -----------------------------------------------------------------

HRESULT LogViewAccessible::get_accParent(IDispatch** parent)
{
    if (!parent)
        return E_POINTER;
    *parent = nullptr;
    if (!source_)
        return RPC_E_DISCONNECTED;
    // The client area's parent is its window, as the system's own controls have it.
    return CreateStdAccessibleObject(source_->Window(), OBJID_WINDOW, IID_IDispatch, reinterpret_cast<void**>(parent));
}

HRESULT LogViewAccessible::get_accChildCount(long* count)
{
    if (!count)
        return E_POINTER;
    *count = 0;
    return source_ ? S_OK : RPC_E_DISCONNECTED;
}

HRESULT LogViewAccessible::get_accChild(VARIANT, IDispatch** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    return source_ ? E_INVALIDARG : RPC_E_DISCONNECTED;
}

HRESULT LogViewAccessible::get_accName(VARIANT child, BSTR* name)
{
    if (!source_)
        return RPC_E_DISCONNECTED;
    if (!IsSelf(child))
        return E_INVALIDARG;
    return Answer(name, L"Log");
}

HRESULT LogViewAccessible::get_accValue(VARIANT child, BSTR* value)
{
    if (!value)
        return E_POINTER;
    if (!source_)
        return RPC_E_DISCONNECTED;
    if (!IsSelf(child))
        return E_INVALIDARG;
    const std::u16string text = source_->AccessibleValue();
    *value = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()), static_cast<UINT>(text.size()));
    return *value ? S_OK : E_OUTOFMEMORY;
}

HRESULT LogViewAccessible::get_accDescription(VARIANT, BSTR* description)
{
    return source_ ? NoString(description) : RPC_E_DISCONNECTED;
}

HRESULT LogViewAccessible::get_accRole(VARIANT child, VARIANT* role)
{
    if (!role)
        return E_POINTER;
    if (!source_)
        return RPC_E_DISCONNECTED;
    if (!IsSelf(child))
        return E_INVALIDARG;
    VariantInit(role);
    role->vt = VT_I4;
    role->lVal = ROLE_SYSTEM_TEXT;
    return S_OK;
}

HRESULT LogViewAccessible::get_accState(VARIANT child, VARIANT* state)
{
    if (!state)
        return E_POINTER;
    if (!source_)
        return RPC_E_DISCONNECTED;
    if (!IsSelf(child))
        return E_INVALIDARG;
    const HWND window = source_->Window();
    long flags = STATE_SYSTEM_FOCUSABLE;
    if (GetFocus() == window)
        flags |= STATE_SYSTEM_FOCUSED;
    if (!IsWindowVisible(window))
        flags |= STATE_SYSTEM_INVISIBLE;
    VariantInit(state);
    state->vt = VT_I4;
    state->lVal = flags;
    return S_OK;
}

HRESULT LogViewAccessible::get_accHelp(VARIANT, BSTR* help)
{
    return source_ ? NoString(help) : RPC_E_DISCONNECTED;
}

HRESULT LogViewAccessible::get_accHelpTopic(BSTR* file, VARIANT, long* topic)
{
    if (topic)
        *topic = 0;
    return source_ ? NoString(file) : RPC_E_DISCONNECTED;
}

HRESULT LogViewAccessible::get_accKeyboardShortcut(VARIANT, BSTR* shortcut)
{
    return source_ ? NoString(shortcut) : RPC_E_DISCONNECTED;
}

HRESULT LogViewAccessible::get_accFocus(VARIANT* focus)
{
    if (!focus)
        return E_POINTER;
    if (!source_)
        return RPC_E_DISCONNECTED;
    Empty(focus);
    if (GetFocus() == source_->Window()) {
        focus->vt = VT_I4;
        focus->lVal = CHILDID_SELF;
        return S_OK;
    }
    return S_FALSE;
}

HRESULT LogViewAccessible::get_accSelection(VARIANT* selection)
{
    if (!selection)
        return E_POINTER;
    Empty(selection);
    return source_ ? S_FALSE : RPC_E_DISCONNECTED;
}

HRESULT LogViewAccessible::get_accDefaultAction(VARIANT, BSTR* action)
{
    return source_ ? NoString(action) : RPC_E_DISCONNECTED;
}

HRESULT LogViewAccessible::accSelect(long flags, VARIANT child)
{
    if (!source_)
        return RPC_E_DISCONNECTED;
    if (!IsSelf(child))
        return E_INVALIDARG;
    if (flags & SELFLAG_TAKEFOCUS) {
        SetFocus(source_->Window());
        return S_OK;
    }
    return S_FALSE;
}

HRESULT LogViewAccessible::accLocation(long* left, long* top, long* width, long* height, VARIANT child)
{
    if (!left || !top || !width || !height)
        return E_POINTER;
    if (!source_)
        return RPC_E_DISCONNECTED;
    if (!IsSelf(child))
        return E_INVALIDARG;
    RECT rect{};
    if (!GetWindowRect(source_->Window(), &rect))
        return E_FAIL;
    *left = rect.left;
    *top = rect.top;
    *width = rect.right - rect.left;
    *height = rect.bottom - rect.top;
    return S_OK;
}

HRESULT LogViewAccessible::accNavigate(long, VARIANT, VARIANT* end)
{
    if (!end)
        return E_POINTER;
    Empty(end);
    return source_ ? S_FALSE : RPC_E_DISCONNECTED;
}

HRESULT LogViewAccessible::accHitTest(long x, long y, VARIANT* child)
{
    if (!child)
        return E_POINTER;
    if (!source_)
        return RPC_E_DISCONNECTED;
    Empty(child);
    RECT rect{};
    if (!GetWindowRect(source_->Window(), &rect) || !PtInRect(&rect, POINT{x, y}))
        return S_FALSE;
    child->vt = VT_I4;
    child->lVal = CHILDID_SELF;
    return S_OK;
}

HRESULT LogViewAccessible::accDoDefaultAction(VARIANT)
{
    return source_ ? DISP_E_MEMBERNOTFOUND : RPC_E_DISCONNECTED;
}

HRESULT LogViewAccessible::put_accName(VARIANT, BSTR)
{
    return E_NOTIMPL;
}

HRESULT LogViewAccessible::put_accValue(VARIANT, BSTR)
{
    return E_NOTIMPL;
}
