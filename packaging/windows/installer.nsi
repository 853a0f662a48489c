; Setup program of Halcyra Tidemark for 64-bit Windows: the VST3 bundle where hosts look for it, the
; Standalone app and tidemark-render.exe in Program Files, a Start-menu shortcut and an uninstaller.
; Built by make-installer, which defines VERSION, VERSION4 (a.b.c.d), WORK (the staged files and the
; generated file lists), SIZE_KB and OUT_FILE.

Unicode true
; A 64-bit setup program: 32-bit Windows refuses to start it with its own message, and a 64-bit process
; sees the 64-bit Program Files and registry without redirection.
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestSupportedOS all
ManifestDPIAware true
RequestExecutionLevel admin

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define PRODUCT "Halcyra Tidemark"
!define PUBLISHER "HALCYRA"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\HalcyraTidemark"
!define BUNDLE "$COMMONFILES64\VST3\${PRODUCT}.vst3"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUT_FILE}"
InstallDir "$PROGRAMFILES64\${PUBLISHER}\${PRODUCT}"
; An upgrade goes where the installed version is.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PUBLISHER} ${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION4}"
VIFileVersion "${VERSION4}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${PUBLISHER}, GNU General Public License version 3"

!define MUI_ABORTWARNING
; The GPL is not an agreement to accept: the page only shows it.
!define MUI_LICENSEPAGE_TEXT_TOP "${PRODUCT} is free software under the GNU General Public License version 3."
!define MUI_LICENSEPAGE_TEXT_BOTTOM "You may use the program without accepting this licence; it sets the terms for copying, changing and passing it on."
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!define MUI_DIRECTORYPAGE_TEXT_TOP "Setup installs the ${PRODUCT} app and tidemark-render.exe in the following folder. The VST3 plug-in always goes to the folder hosts scan: $COMMONFILES64\VST3."
!define MUI_FINISHPAGE_TEXT "${PRODUCT} is installed.$\r$\n$\r$\nHosts find the plug-in in $COMMONFILES64\VST3 at their next plug-in scan; the app is in the Start menu."

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${WORK}/app/LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

Function .onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "Install"
  ; An installed version is removed by its own uninstaller first, so files it had and this one has not
  ; do not stay behind. "_?=" keeps it in place and makes it finish before setup goes on.
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} ${FileExists} "$0\uninstall.exe"
    DetailPrint "Removing the installed version in $0"
    ClearErrors
    ExecWait '"$0\uninstall.exe" /S _?=$0' $1
    ${If} ${Errors}
    ${OrIf} $1 != 0
      DetailPrint "The installed version's uninstaller did not finish (code $1); its files are replaced"
    ${EndIf}
    Delete "$0\uninstall.exe"
    RMDir "$0"
  ${EndIf}

  !include "${WORK}/install-bundle.nsh"
  !include "${WORK}/install-app.nsh"

  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\${PRODUCT}.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PRODUCT}.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Removes what setup installed, file by file, and then the folders it made if they are empty: a folder
; where someone else keeps files stays, and shared folders such as VST3 are never touched.
Section "Uninstall"
  !include "${WORK}/uninstall-bundle.nsh"
  Delete "$INSTDIR\uninstall.exe"
  !include "${WORK}/uninstall-app.nsh"
  ; The publisher folder only where setup made it.
  ${GetParent} "$INSTDIR" $0
  ${If} $0 == "$PROGRAMFILES64\${PUBLISHER}"
    RMDir "$0"
  ${EndIf}
  Delete "${SHORTCUT}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
