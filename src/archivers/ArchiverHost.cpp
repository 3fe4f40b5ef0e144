#include "archivers/ArchiverHost.h"

#include <cstring>

namespace tarrabel {

ArchiverHost::ArchiverHost(UserInterface* ui) : ui_(ui) {
    host_.size = sizeof(TarrabelHost);
    host_.magic = TARRABEL_HOST_MAGIC;
    host_.context = this;
    host_.confirmOverwrite = &ArchiverHost::ConfirmOverwrite;
    host_.askPassword = &ArchiverHost::AskPassword;
    host_.progress = &ArchiverHost::Progress;
}

int ArchiverHost::ConfirmOverwrite(void* context, const char* path) {
    auto* self = static_cast<ArchiverHost*>(context);
    if (self->yesToAll_) return TARRABEL_ANSWER_YES_TO_ALL;
    std::string text = "次のファイルは既に存在します。\n";
    text += path ? path : "";
    text += "\n上書きしますか？";
    switch (self->ui_->MessageBox(text, MessageIcon::Question, MessageButtons::YesNoAllCancel)) {
        case MessageAnswer::Yes:
        case MessageAnswer::Ok: return TARRABEL_ANSWER_YES;
        case MessageAnswer::No: return TARRABEL_ANSWER_NO;
        case MessageAnswer::YesToAll: self->yesToAll_ = true; return TARRABEL_ANSWER_YES_TO_ALL;
        case MessageAnswer::Cancel: break;
    }
    return TARRABEL_ANSWER_CANCEL;
}

int ArchiverHost::AskPassword(void* context, const char* archivePath, const char* entryName, int attempt,
                              char* buffer, unsigned int bufferSize) {
    auto* self = static_cast<ArchiverHost*>(context);
    if (attempt > kPasswordAttempts || !buffer || bufferSize == 0) return 0;
    std::string prompt = attempt > 1 ? "パスワードが違います。もう一度入力してください。\n"
                                     : "パスワードを入力してください。\n";
    prompt += archivePath ? archivePath : "";
    if (entryName && *entryName) prompt += std::string("\n") + entryName;
    std::optional<std::string> answer = self->ui_->InputBox(prompt, kAppTitle, "", true);
    if (!answer || answer->size() >= bufferSize) return 0;
    std::memcpy(buffer, answer->c_str(), answer->size() + 1);
    return 1;
}

int ArchiverHost::Progress(void* context, uint64_t done, uint64_t total, const char* entryName) {
    auto* self = static_cast<ArchiverHost*>(context);
    self->ui_->ShowProgress(done, total, entryName ? entryName : "");
    self->ui_->ProcessEvents();
    return self->ui_->CancelRequested() ? 1 : 0;
}

}  // namespace tarrabel
