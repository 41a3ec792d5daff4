/*
 * Maps the studio's HTTP routes onto the Studio object and its parts: workspaces, generation,
 * copy, assets, posters, batches and jobs. Handlers hold no state and little logic: they take the
 * account, path parts, query, form or JSON body from the request, call one studio method and wrap
 * its result in Reply::ok. The small helpers first settle how missing and blank input is passed
 * on. Refusals travel as exceptions, so a handler that reaches its return statement has succeeded.
 * Apart from the two template lists, every handler passes the request's account id to the studio.
 */
#include "api/CoreRoutes.h"

#include "ServiceContext.h"
#include "domain/Json.h"
#include "http/ApiError.h"
#include "http/Router.h"
#include "studio/Studio.h"

#include "files/FileStore.h"

using namespace Qt::StringLiterals;

namespace vornalux::service {
namespace {

// Turns a missing upload into an error the client can show, so the upload handlers need no null
// check. The reference leads to the file the request handed out and is not a copy, so it should
// not be kept after the handler returns.
IncomingFile& fileOf(const Request& request) {
    IncomingFile* file = request.upload();
    if (!file)
        throw errors::badRequest(u"请选择要上传的文件。"_s, u"FILE_REQUIRED"_s);
    return *file;
}

// A form field that is absent and one that holds only spaces both come back as nothing, so callers
// deal with a single "not given" case. For example, "  original " becomes "original" and "   "
// becomes no value.
std::optional<QString> formText(const Request& request, const char* name) {
    const auto field = request.formField(name);
    if (!field)
        return std::nullopt;
    const QString value = field->trimmed();
    // The length is measured after trimming, so surrounding spaces do not count. The field's name
    // goes along to identify it, and since no result is looked at here, a refusal can only arrive
    // as an exception.
    json::checkLength(QString::fromLatin1(name), value);
    return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
}

// Treats a query parameter that is present but blank, as in "?product_id=", like one that was left
// out. Only the test trims: a value with other characters is returned with its spaces, unlike in
// formText.
std::optional<QString> nonEmpty(std::optional<QString> value) {
    if (value && value->trimmed().isEmpty())
        return std::nullopt;
    return value;
}

} // namespace

// The handlers run long after this function has returned, so they capture the studio pointer by
// value; capturing the local variable by reference would leave them dangling. The context owns the
// studio and must therefore outlive the use of these routes.
void registerStudioRoutes(ServiceContext& context, Router& router) {
    Studio* studio = &context.studio();
    // Shared by the two routes that receive files, which need their own body limit. The other
    // routes keep the router's default options.
    const Router::Options uploads{Router::Auth::Device, Router::Errors::Envelope, kUploadBodyLimit};

    // Only the exact text "true" asks for featured templates; "1", "TRUE" and a missing parameter
    // all count as false.
    router.get("scene-templates", [studio](Request& request) {
        return Reply::ok(studio->sceneTemplates(request.query("featured").value_or(QString()) == u"true"_s));
    });

    // Image workspaces, addressed by product id.
    router.post("product-images/products", [studio](Request& request) {
        return Reply::ok(studio->workspaces().createWorkspace(request.accountId(), request.json()));
    });
    // The group "[^/]+" takes one path segment and cannot run across a slash, so an id never
    // swallows a following "/generate" or "/originals". Groups are numbered from 1 in the order
    // they appear.
    router.get("product-images/products/([^/]+)", [studio](Request& request) {
        return Reply::ok(studio->workspaces().workspace(request.accountId(), request.pathParam(1)));
    });
    router.post(
        "product-images/products/([^/]+)/upload-original",
        [studio](Request& request) {
            return Reply::ok(studio->workspaces().uploadOriginal(request.accountId(), request.pathParam(1),
                                                                 fileOf(request)));
        },
        uploads);
    router.post("product-images/products/([^/]+)/remove-background", [studio](Request& request) {
        return Reply::ok(studio->workspaces().removeBackground(request.accountId(), request.pathParam(1)));
    });
    router.post("product-images/products/([^/]+)/select-source", [studio](Request& request) {
        // Read before the studio is called, so a request without an asset id is refused with this
        // message and the selection stays untouched.
        const QString assetId = json::requiredText(request.json(), u"asset_id"_s, u"请选择商品图。"_s);
        return Reply::ok(
            studio->workspaces().selectSource(request.accountId(), request.pathParam(1), assetId));
    });
    router.del("product-images/products/([^/]+)/originals/([^/]+)", [studio](Request& request) {
        // Group 1 is the product and group 2 the original. Both are handed over the same way, so
        // swapping them would go unnoticed by the compiler.
        return Reply::ok(studio->workspaces().deleteOriginal(request.accountId(), request.pathParam(1),
                                                             request.pathParam(2)));
    });
    router.post("product-images/products/([^/]+)/generate", [studio](Request& request) {
        return Reply::ok(
            studio->generation().generateImages(request.accountId(), request.pathParam(1), request.json()));
    });
    router.get("product-images/products/([^/]+)/selling-point-suggestions", [studio](Request& request) {
        // Text that is not a number turns into 0, which the check below replaces with 3 along with
        // negative numbers. So "5" asks for 5, while "abc", "0", "-2" and a missing count all ask
        // for 3.
        const int count = request.query("count").value_or(u"3"_s).toInt();
        return Reply::ok(studio->generation().sellingPointSuggestions(
            request.accountId(), request.pathParam(1), count > 0 ? count : 3,
            request.query("idempotency_key").value_or(QString())));
    });

    // Copy.
    router.post("product-copy/generate", [studio](Request& request) {
        return Reply::ok(studio->copy().generateCopy(request.accountId(), request.json()));
    });
    router.get("product-copy/contents", [studio](Request& request) {
        // A blank product id becomes no value at all, so the studio is not asked for the contents
        // of a product with an empty id.
        return Reply::ok(studio->copy().contents(request.accountId(), nonEmpty(request.query("product_id"))));
    });

    // Materials.
    router.get("materials", [studio](Request& request) {
        return Reply::ok(
            studio->assets().materials(request.accountId(), nonEmpty(request.query("product_id"))));
    });
    router.post(
        "materials/upload",
        [studio](Request& request) {
            // Without a type the material is filed as "original"; the product is optional and may
            // stay unset. C++ does not fix the order in which these arguments are evaluated, so a
            // request with several faults may be refused for any of them.
            return Reply::ok(studio->assets().uploadMaterial(
                request.accountId(), formText(request, "product_id"),
                formText(request, "asset_type").value_or(u"original"_s), fileOf(request)));
        },
        uploads);
    router.del("materials/([^/]+)", [studio](Request& request) {
        // If this throws, the reply below is never built, so "deleted" is reported only after the
        // call has returned normally.
        studio->assets().deleteMaterial(request.accountId(), request.pathParam(1));
        return Reply::ok(QJsonObject{{u"deleted"_s, true}});
    });
    router.post("materials/([^/]+)/download-url", [studio](Request& request) {
        return Reply::ok(studio->assets().downloadUrl(request.accountId(), request.pathParam(1)));
    });

    // Posters.
    router.get("poster-editor/templates",
               [studio](Request&) { return Reply::ok(studio->posterTemplates()); });
    router.get("poster-editor/drafts", [studio](Request& request) {
        // Here a missing product id is passed as an empty string and not as an absent value, as
        // posterDrafts is called with plain text.
        return Reply::ok(studio->posters().posterDrafts(request.accountId(),
                                                        request.query("product_id").value_or(QString())));
    });
    router.post("poster-editor/drafts", [studio](Request& request) {
        return Reply::ok(studio->posters().createPosterDraft(request.accountId(), request.json()));
    });
    // The draft is named by the path and its new content comes from the body, while creating one
    // takes the body alone.
    router.put("poster-editor/drafts/([^/]+)", [studio](Request& request) {
        return Reply::ok(
            studio->posters().updatePosterDraft(request.accountId(), request.pathParam(1), request.json()));
    });
    router.post("poster-editor/drafts/([^/]+)/generate", [studio](Request& request) {
        return Reply::ok(
            studio->posters().generatePoster(request.accountId(), request.pathParam(1), request.json()));
    });
    router.post("poster-editor/copy", [studio](Request& request) {
        return Reply::ok(studio->posters().posterCopy(request.accountId(), request.json()));
    });

    // Batch runs and jobs.
    router.get("batch-generation/runs", [studio](Request& request) {
        return Reply::ok(studio->batches().batchRuns(request.accountId()));
    });
    router.post("batch-generation/runs", [studio](Request& request) {
        return Reply::ok(studio->batches().createBatchRun(request.accountId(), request.json()));
    });
    router.post("batch-generation/runs/([^/]+)/cancel", [studio](Request& request) {
        return Reply::ok(studio->batches().cancelBatchRun(request.accountId(), request.pathParam(1)));
    });
    router.get("jobs",
               [studio](Request& request) { return Reply::ok(studio->jobs().jobs(request.accountId())); });
    router.post("jobs/([^/]+)/cancel", [studio](Request& request) {
        // cancelJob returns the charged points, which are passed on so the client can show what
        // the cancelled job cost. As with deletion, the fixed "cancelled" flag is sent only if the
        // call did not throw.
        const qint64 charged = studio->jobs().cancelJob(request.accountId(), request.pathParam(1));
        return Reply::ok(QJsonObject{{u"cancelled"_s, true}, {u"charged_points"_s, charged}});
    });
}

} // namespace vornalux::service
