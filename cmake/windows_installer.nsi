; The Windows installer: the release's files (both programs in bin\, the
; example, the README, HOW-TO-RUN.txt and the manual pages) into a folder of
; the user's choice, by default Program Files\plurimet, with an uninstaller
; and an entry in the list of installed programs. Made by
; scripts/make-installer.sh:
;   makensis -DSTAGE=DIR -DVERSION=X.Y.Z -DOUTFILE=FILE -DUNINSTALL_LIST=FILE.nsh
;            windows_installer.nsi
; STAGE holds the files as `cmake --install` lays them out; UNINSTALL_LIST
; holds the uninstaller's Delete and RMDir lines for exactly those files, so
; that uninstalling never touches anything the user put in the folder.
; PATH is left alone: the programs are started by their path (HOW-TO-RUN.txt).
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\plurimet"

Name "plurimet ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\plurimet"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show

!include "MUI2.nsh"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "plurimet"
  SetOutPath "$INSTDIR"
  File /r "${STAGE}/*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "plurimet ${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "plurimet maintainers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  !include "${UNINSTALL_LIST}"
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: files the user added stay, and so does their folder.
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
