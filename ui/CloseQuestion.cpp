/*
 * Picks the question's language by comparing appId as text, so "0101" gets Chinese.
 */
#include "ui/CloseQuestion.h"

const wchar_t* CloseQuestion(const std::wstring& appId) {
    if (appId == L"101" || appId == L"102")
        return L"Download is not complete, are you sure you want to exit the client?";
    return L"您还没有下载完成,确定要退出微端么?";
}
