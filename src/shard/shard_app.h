// The whole flow of kelvora-shard: reads kelvora's arguments with kelvora's reader, plans
// the shards, writes them as command files PREFIX.1.txt ... PREFIX.M.txt and prints M.
// M (and --version) go to standard output, the usage and every error to standard error;
// returns the exit status.
#pragma once

enum ShardExitStatus {
  kShardExitDone = 0,
  kShardExitFailed = 2,  // bad arguments or input, an entry a command file cannot hold, or a
                         // shard that cannot be written
};

int run_shard(int argc, const char* const* argv);
