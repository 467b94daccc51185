// The game's confinement on Windows, once it has started: process
// mitigation policies, each set where the system has it (Windows 8 and
// later, or 10 for the last two) and skipped where it refuses it:
//  - no dynamic code: no page becomes executable, no code is generated;
//  - no legacy extension points (AppInit DLLs, hooks and the like) load
//    into it;
//  - no image is loaded from a remote share or of low mandatory integrity;
//  - no child process can be created.
// Its files are not confined: Windows has nothing like Landlock for a
// process to give up the user's files.
#include <windows.h>

#include "sistema.h"

namespace {

template <typename Politica>
void pedir(PROCESS_MITIGATION_POLICY qual, Politica politica) {
    (void)SetProcessMitigationPolicy(qual, &politica, sizeof politica);
}

}  // namespace

void confinar(const char*) {
    PROCESS_MITIGATION_DYNAMIC_CODE_POLICY codigo{};
    codigo.ProhibitDynamicCode = 1;
    pedir(ProcessDynamicCodePolicy, codigo);
    PROCESS_MITIGATION_EXTENSION_POINT_DISABLE_POLICY extensoes{};
    extensoes.DisableExtensionPoints = 1;
    pedir(ProcessExtensionPointDisablePolicy, extensoes);
    PROCESS_MITIGATION_IMAGE_LOAD_POLICY imagens{};
    imagens.NoRemoteImages = 1;
    imagens.NoLowMandatoryLabelImages = 1;
    pedir(ProcessImageLoadPolicy, imagens);
    PROCESS_MITIGATION_CHILD_PROCESS_POLICY filhos{};
    filhos.NoChildProcessCreation = 1;
    pedir(ProcessChildProcessPolicy, filhos);
}
