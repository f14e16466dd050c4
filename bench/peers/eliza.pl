#!/usr/bin/perl
# Drives Debian's Chatbot::Eliza (libchatbot-eliza-perl) for bench_process:
# prints "ready", then for every input line one reply followed by the prompt
# "> ", and at the end of the input writes each reply's time in microseconds,
# one a line, to the file named by BENCH_REPLY_TIMES.
use strict;
use warnings;
use Time::HiRes qw(time);
use Chatbot::Eliza;

$| = 1;
my $bot = Chatbot::Eliza->new;
srand(1);
my @times;
print "ready\n> ";
while (my $line = <STDIN>) {
  chomp $line;
  $line =~ s/\r$//;
  my $start = time;
  my $reply = $bot->transform($line);
  push @times, (time - $start) * 1e6;
  $reply =~ s/\n/ /g;
  print "$reply\n> ";
}
if (my $file = $ENV{BENCH_REPLY_TIMES}) {
  open my $out, '>', $file or die "cannot write $file: $!";
  printf $out "%.1f\n", $_ for @times;
  close $out or die "cannot write $file: $!";
}
