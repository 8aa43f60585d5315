#!/bin/sh
# The example's batch file: Tempolet hands it the command of every event that has
# no V flag. It only appends the time and its arguments to tempolet-example.out in
# the directory Tempolet was started in.
printf '%s %s\n' "$(date '+%Y-%m-%d %H:%M:%S')" "$*" >> tempolet-example.out
