/*
 * Rethrows a stored exception so that handler matching finds its type, then returns the text that
 * type carries.
 */
#include "ErrorText.h"

#include "cloud/AuthClient.h"
#include "cloud/FunctionsClient.h"
#include "cloud/GenerationBackend.h"
#include "editor/RunRequest.h"
#include "imaging/ImageFiles.h"
#include "library/RenderFiles.h"

#include <QUnhandledException>

QString describeError(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const GenerationError &e) {
        return e.description();
    } catch (const AuthError &e) {
        return e.description();
    } catch (const TransportError &e) {
        return e.description();
    } catch (const FunctionsError &e) {
        return e.localizedDescription();
    } catch (const RenderSaveError &e) {
        return e.description();
    } catch (const FileReadError &e) {
        return e.description();
    } catch (const ImageFileException &e) {
        return description(e.error());
    } catch (const QUnhandledException &e) {
        // A wrapper around another exception: the inner one is described by a second pass, and an
        // empty wrapper gets the general sentence.
        return e.exception() ? describeError(e.exception()) : QStringLiteral("The operation couldn’t be completed.");
    } catch (const std::exception &e) {
        // Must stay below the specific types: FileReadError derives from std::exception, and its
        // what() is a fixed phrase without the file name.
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("The operation couldn’t be completed.");
    }
}
