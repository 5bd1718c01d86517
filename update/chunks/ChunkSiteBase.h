#pragma once
// Where a release's chunk store and indexes are: "store/" and "index/" of the site. A
// release folder the publisher made ("<site>/varnoq-releases/N/") lies two folders below
// the site; any other cdn (a site laid out by hand, a store `casync make` wrote) is the
// site itself.
#include <string>

std::wstring ChunkSiteBase(const std::wstring& cdn);
