#pragma once

#include <QString>
#include <QStringView>

// Builds the path of a request whose segments include ids: fixed segments are taken as written, every id
// is percent-encoded whole, so an id holding "/", "?", "#", "&", a space or Chinese reaches the service as
// one segment, intact.
//     ApiPath(u"poster-editor/drafts").id(draftId).add(u"generate")  →  "poster-editor/drafts/<id>/generate"
class ApiPath {
public:
    explicit ApiPath(QStringView fixed)
        : m_path(fixed.toString()) {}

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
