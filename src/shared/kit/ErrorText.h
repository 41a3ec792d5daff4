#pragma once

#include <QString>

#include <exception>

// The one way a page turns a failure into text for the user: the error's own message, scrubbed of
// addresses, keys and vendor names; "未知错误" when it carries none.
QString errorText(std::exception_ptr error);
