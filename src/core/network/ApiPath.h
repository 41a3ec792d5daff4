#pragma once

#include <QString>
#include <QStringView>

// Builds the path of a request whose segments include ids: fixed segments are taken as written, every id
// is percent-encoded whole (everything but the unreserved characters), so an id holding "/", "?", "#", "&",
// "%", a blank or Chinese reaches the service as the same id instead of ending the path early or naming
// another endpoint.
//     ApiPath(u"poster-editor/drafts").id(draftId).add(u"generate")  →  "poster-editor/drafts/<id>/generate"
class ApiPath {
public:
    explicit ApiPath(QStringView fixed)
        : m_path(fixed.toString()) {}

    // Throws ApiException for "." and "..": Qt decodes "%2E" and folds dot segments, so such an id would
    // name another endpoint; it fails before anything is sent.
    ApiPath& id(const QString& value) {
        m_path += u'/' + encodeId(value);
        return *this;
    }
    ApiPath& add(QStringView fixed) {
        m_path += u'/' + fixed.toString();
        return *this;
    }

    QString toString() const { return m_path; }
    operator QString() const { return m_path; }

    static QString encodeId(const QString& value);

private:
    QString m_path;
};
