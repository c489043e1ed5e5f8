// What the reference block holds, as the proof's model sees it: facts that
// let induction close on it (scripts/prove-block.sh --lemmas). Each is
// asserted, so the bounded check proves them too. A wire named
// probe_block_NAME is the block's signal NAME, probe_rules_NAME the rules';
// the script connects them. Its ports are the proof's signals of the same
// names (block_proof.sv).
module tavro_gpio_lemmas #(
    parameter int LateBits = 3  // the rules' timers' width
) (
    input logic started,
    input logic [8:0] followed,
    input logic [4:0] bit_followed,
    input logic model_bit,
    input logic [1:0] aw_count,
    input logic [1:0] w_count,
    input logic [1:0] ar_count,
    input logic [8:0] aw_word0,
    input logic [31:0] w_data0,
    input logic [3:0] w_strb0,
    input logic s_axi_bvalid,
    input logic s_axi_rvalid
);
  localparam logic [8:0] Gpio1Data = 9'(11'h480 >> 2);
  localparam logic [8:0] Gpio1Enable = 9'(11'h488 >> 2);
  localparam logic [8:0] Gpio2Data = 9'(11'h500 >> 2);

  logic [31:0] probe_block_gpio1_data_q, probe_block_gpio1_enable_q;
  logic [31:0] probe_block_gpio2_data_q, probe_block_gpio2_enable_q;
  logic probe_block_aw_held, probe_block_w_held;
  logic [8:0] probe_block_aw_word;
  logic [31:0] probe_block_w_data;
  logic [3:0] probe_block_w_strb;
  logic [3:0] probe_rules_writes_addressed, probe_rules_writes_with_data, probe_rules_reads_taken;
  logic [LateBits-1:0] probe_rules_b_late, probe_rules_r_late;
  logic probe_rules_started;

  logic [31:0] followed_now;
  always_comb begin
    case (followed)
      Gpio1Data: followed_now = probe_block_gpio1_data_q;
      Gpio1Enable: followed_now = probe_block_gpio1_enable_q;
      Gpio2Data: followed_now = probe_block_gpio2_data_q;
      default: followed_now = probe_block_gpio2_enable_q;
    endcase
  end
  // The block lands a write as its response rises; the model as it is taken.
  wire lands = aw_word0 == followed && w_strb0[bit_followed[4:3]];
  wire bit_now = s_axi_bvalid && lands ? w_data0[bit_followed] : model_bit;

  always_comb begin
    same_start : assert (probe_rules_started == started);
    if (started) begin
      register_as_modelled : assert (followed_now[bit_followed] == bit_now);
      one_write_at_a_time :
      assert (!(probe_block_aw_held && s_axi_bvalid) && !(probe_block_w_held && s_axi_bvalid));
      addresses_counted : assert (aw_count == 2'(probe_block_aw_held) + 2'(s_axi_bvalid));
      data_counted : assert (w_count == 2'(probe_block_w_held) + 2'(s_axi_bvalid));
      reads_counted : assert (ar_count == 2'(s_axi_rvalid));
      address_held : assert (!(probe_block_aw_held || s_axi_bvalid) || probe_block_aw_word == aw_word0);
      data_held :
      assert (!(probe_block_w_held || s_axi_bvalid) ||
              (probe_block_w_data == w_data0 && probe_block_w_strb == w_strb0));
      answers_at_once : assert (probe_rules_b_late <= 1 && probe_rules_r_late == 0);
      rules_count_alike :
      assert (probe_rules_writes_addressed == 4'(aw_count) &&
              probe_rules_writes_with_data == 4'(w_count) && probe_rules_reads_taken == 4'(ar_count));
    end
  end
endmodule
