# Sourced by the harness scripts: the Wine settings every run shares, with
# the Chinese code page the players have.
export WINEDEBUG=${WINEDEBUG:--all}
export LC_ALL=zh_CN.UTF-8
# No .NET or Gecko: their installers would prompt.
export WINEDLLOVERRIDES="mscoree,mshtml="
