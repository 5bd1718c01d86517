#include "platform/win32/ui/FrameList.h"

#include "platform/win32/ui/ComObject.h"

#include <ole2.h>

namespace platform::ui {

namespace {

constexpr int kDeepestFrame = 16;

bool ListFramesAt(IWebBrowser2* browser, std::vector<std::wstring>& urls, int depth) {
    ComPtr<IDispatch> document;
    if (FAILED(browser->get_Document(document.Out())) || !document)
        return true; // nothing shown yet: no frames
    ComPtr<IOleContainer> container;
    ComPtr<IEnumUnknown> objects;
    if (FAILED(document->QueryInterface(IID_IOleContainer,
                                        reinterpret_cast<void**>(container.Out()))) ||
        FAILED(container->EnumObjects(OLECONTF_EMBEDDINGS, objects.Out())) || !objects)
        return false;
    bool complete = true;
    for (;;) {
        ComPtr<IUnknown> object;
        ULONG fetched = 0;
        if (objects->Next(1, object.Out(), &fetched) != S_OK || fetched != 1)
            break;
        ComPtr<IWebBrowser2> frame;
        if (FAILED(object->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(frame.Out()))))
            continue; // an embedded object that is no frame
        urls.push_back(LocationOf(frame.Get()));
        if (depth + 1 >= kDeepestFrame)
            complete = false;
        else if (!ListFramesAt(frame.Get(), urls, depth + 1))
            complete = false;
    }
    return complete;
}

} // namespace

std::wstring LocationOf(IDispatch* frame) {
    ComPtr<IWebBrowser2> browser;
    BSTR location = nullptr;
    if (!frame ||
        FAILED(frame->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(browser.Out()))) ||
        FAILED(browser->get_LocationURL(&location)) || !location)
        return std::wstring();
    std::wstring text(location, ::SysStringLen(location));
    ::SysFreeString(location);
    return text;
}

bool ListFrames(IWebBrowser2* browser, std::vector<std::wstring>& urls) {
    return browser && ListFramesAt(browser, urls, 0);
}

} // namespace platform::ui
