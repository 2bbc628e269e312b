#!/bin/sh
# One case of the VM run: prints what it wrote and passes when it passed.
#   check-case.sh OUTDIR NAME
out=$1
name=$2
if [ ! -f "$out/$name.result" ]; then
  echo "no result for $name: the VM run did not reach it (see $out/console.log and the PppVm.Boot test)"
  exit 1
fi
cat "$out/$name.log"
read -r result <"$out/$name.result"
echo "result: $result"
[ "$result" = PASS ]
